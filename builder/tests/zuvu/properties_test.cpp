/*
 * Checks the property writer: property_record lays out each item's entries and the extra slots its
 * kind has, byte for byte, and property_directory lists the records grouped by kind in the same
 * stable order that order_properties gives. Records built with a trace must replay through
 * check_store_trace to the same bytes and must fail when any operation is changed. The reader test
 * puts the records and the directory into a built document and decodes the properties back. The
 * assembly test checks where assemble places them among the other records, and that store mode
 * refuses a tampered trace.
 */
#include "zuvu/properties.h"

#include "read/doc.h"
#include "read/props.h"
#include "vazir.h"
#include "writer_support.h"
#include "zuvu/zuvu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using writertest::Bytes;
using writertest::hex;
using writertest::payload;
using zuvu::DirectoryEntry;
using zuvu::PropertyItem;

// Each payload is 06, the kind, 0000, the entry count less one (two entries give 0001), then one
// offset per extra slot of the kind, counted from the start of the data. For kind 6, eight entry
// bytes put slot 1 at 0008, a two-byte extra moves slot 2 to 000a, and slot 3 lands at 000c.
// Entries and extras are padded to even length, so 61 62 63 becomes 61626300. Kinds 0 and 1 have
// no slots here, kinds 2 and 3 two, kind 6 three and kind 10 one.
TEST(PropertyRecords, Examples) {
    struct Case {
        const char* name;
        PropertyItem item;
        const char* payload;
    };
    const std::vector<Case> cases = {
        {"kind 0: no offsets, data at 10", {{hex("61 62"), hex("63")}, 0, {}}, "06 00 0000 0001 61626300"},
        {"kind 1 ignores extras", {{hex("00 11 22 33")}, 1, {{hex("ff")}}}, "06 01 0000 0000 00112233"},
        {"kind 6, two extras: the third slot is empty at the end",
         {{hex("01 02 03 04"), hex("05 06 07 08")}, 6, {{hex("aa bb")}, {hex("cc dd")}}},
         "06 06 0000 0001 0008 000a 000c 0102030405060708 aabb ccdd"},
        {"an odd extra is padded, the next slot 4 on",
         {{hex("10 20")}, 2, {{hex("01 02"), hex("03")}, {hex("04 05")}}},
         "06 02 0000 0000 0002 0006 1020 01020300 0405"},
        {"an empty extra keeps the next slot's offset",
         {{hex("10 20")}, 3, {{}, {hex("07")}}},
         "06 03 0000 0000 0002 0002 1020 0700"},
        {"extras past the kind's slots are not written",
         {{hex("0b")}, 10, {{hex("01")}, {hex("02")}}},
         "06 0a 0000 0000 0002 0b00 0100"},
    };
    // Built without a trace, a record must carry no trace operations at all.
    for (const Case& c : cases) {
        const auto r = zuvu::property_record(c.item, false);
        EXPECT_TRUE(writertest::framed(r.bytes, zuvu::kKindProperty)) << c.name;
        EXPECT_EQ(payload(r.bytes), hex(c.payload)) << c.name;
        EXPECT_TRUE(r.trace.empty()) << c.name;
    }
}

// Empty entries, and a kind of 12 in either a record or a directory entry, are writer bugs and
// throw rather than return a value; the directory test below covers kinds 0 to 11.
TEST(PropertyRecords, ProgramErrors) {
    EXPECT_THROW((void)zuvu::property_record(PropertyItem{{}, 1, {}}, false), store::ProgramError);
    EXPECT_THROW((void)zuvu::property_record(PropertyItem{{hex("01")}, 12, {}}, false), store::ProgramError);
    EXPECT_THROW((void)zuvu::property_directory({DirectoryEntry{1, 12, 1}}), store::ProgramError);
}

TEST(PropertyRecords, TraceCreatesTheRecordAndItsChangesFail) {
    const std::vector<PropertyItem> items = {
        {{hex("61 62"), hex("63")}, 0, {}},
        {{hex("01 02 03 04"), hex("05 06 07 08")}, 6, {{hex("aa bb")}, {hex("cc dd ee")}}},
        {{hex("10 20")}, 3, {{}, {hex("07")}}},
    };
    // A record built with its trace has the same bytes as one built without; replayed on a store
    // already holding 5 records, the trace must give exactly that record, and each single changed
    // operation must make the check fail.
    for (const PropertyItem& item : items) {
        const auto r = zuvu::property_record(item, true);
        EXPECT_EQ(r.bytes, zuvu::property_record(item, false).bytes);
        const std::vector<Bytes> emitted = {r.bytes};
        auto s = writertest::store_at(5);
        EXPECT_EQ(writertest::failure_of(zuvu::check_store_trace(s, "property records", r.trace, emitted, 5)),
                  std::nullopt);
        writertest::expect_changes_fail("property records", r.trace, emitted, 5, zuvu::check_store_trace);
    }
}

// The header is 04 00, the entry count, 08. Each entry holds the kind, a width count, two more
// bytes, then at bytes 4 and 5 the first record big-endian (25 is 00 19), then the third field (00
// 01), then filler bytes up to 10 bytes when the width count is below 2, else 12.
TEST(PropertyDirectory, Examples) {
    const Bytes empty = zuvu::property_directory({});
    EXPECT_TRUE(writertest::framed(empty, zuvu::kKindPropertyDirectory));
    EXPECT_EQ(payload(empty), hex("04 00 00 08"));

    EXPECT_EQ(payload(zuvu::property_directory({{25, 11, 1}})), hex("04 00 01 08 0B 01 02 00 00 19 00 01 06 06"));
    EXPECT_EQ(payload(zuvu::property_directory({{7, 6, 2}})), hex("04 00 01 08 06 03 04 00 00 07 00 02 04 04 04 04"));
    EXPECT_EQ(payload(zuvu::property_directory({{3, 0, 1}})), hex("04 00 01 08 00 00 08 00 00 03 00 01 02 00"));
    // Entries of every kind: 10 bytes for 0 or 1 width bytes, 12 for 2 or 3.
    std::vector<DirectoryEntry> all;
    for (std::uint8_t k = 0; k <= 11; ++k) all.push_back({static_cast<std::uint16_t>(k + 1), k, 1});
    // Kinds 0, 1, 10 and 11 give 10-byte entries and kinds 2 to 9 give 12, so the payload is 4 +
    // 20 + 96 + 20 = 140 bytes.
    EXPECT_EQ(payload(zuvu::property_directory(all)).size(), 4u + 2 * 10 + 8 * 12 + 2 * 10);
}

// Both orderings against a plain stable sort: equal kinds keep their order.
TEST(PropertyDirectory, StableSortByKind) {
    std::mt19937 rng(7);
    // Sizes on both sides of 20, plus a larger one; with only four kinds, many entries share a
    // kind, so their relative order is tested.
    for (const std::size_t n : {0, 1, 2, 19, 20, 21, 60}) {
        std::vector<DirectoryEntry> entries;
        std::vector<PropertyItem> items;
        for (std::size_t i = 0; i < n; ++i) {
            const auto kind = static_cast<std::uint8_t>(rng() % 4);
            entries.push_back({static_cast<std::uint16_t>(i), kind, 1});
            // The item's single entry byte is its index, so after sorting it tells which input it
            // came from.
            items.push_back({{Bytes{static_cast<std::uint8_t>(i)}}, kind, {}});
        }
        auto expected = entries;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.kind < b.kind; });

        const Bytes p = payload(zuvu::property_directory(entries));
        // Only the low byte of the count is in the header.
        EXPECT_EQ(p[2], n & 0xFF);
        std::size_t at = 4;
        for (const DirectoryEntry& e : expected) {
            ASSERT_LT(at + 8, p.size());
            EXPECT_EQ(p[at], e.kind) << n;
            EXPECT_EQ(p[at + 4] << 8 | p[at + 5], e.first) << n;
            // Step over the entry by its width count, as the writer sizes it: below 2 means 10
            // bytes, otherwise 12.
            at += p[at + 1] < 2 ? 10 : 12;
        }
        // Every byte of the payload must belong to some entry.
        EXPECT_EQ(at, p.size());

        // With sorting on, the items come back in the stable kind order; with it off, as pointers
        // to the inputs in their own order.
        const auto sorted = zuvu::order_properties(items, true);
        const auto kept = zuvu::order_properties(items, false);
        ASSERT_EQ(sorted.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(sorted[i]->entries[0][0], expected[i].first) << n;
            EXPECT_EQ(kept[i], &items[i]);
        }
    }
}

// The reader finds every record through the directory and decodes it.
TEST(PropertyRecords, ReaderTakesThemBack) {
    const std::vector<PropertyItem> items = {
        {{hex("00 ff 00 00"), hex("00 00 80 ff")}, 1, {}},  // two colours
        {{hex("00 01"), hex("00 02")}, 2, {{}, {}}},        // two pairs without extensions: (1, 0), (2, 0)
    };
    testsupport::VazirDb db;
    std::vector<DirectoryEntry> dir;
    // db.add returns the new record's number, which becomes the directory entry's first record,
    // with one record per item.
    for (const PropertyItem& item : items) dir.push_back({db.add(zuvu::property_record(item, false).bytes), item.kind, 1});
    // Record 0 points the reader at the directory.
    db.record0.property_directory = db.add(zuvu::property_directory(dir));

    auto opened = qr::read::doc::classify_document(db.build());
    ASSERT_TRUE(opened.ok()) << opened.error().fmt();
    const auto props = qr::read::props::build_properties(**opened);
    ASSERT_TRUE(props.ok()) << props.error().fmt();
    EXPECT_TRUE(props->problems.empty());
    // A kind-1 item with two colours and a kind-2 item with two pairs each count as two
    // properties.
    ASSERT_EQ(props->count(1), 2u);
    ASSERT_EQ(props->count(2), 2u);
    // Pair 2 is (2, 0): its text is colour 2, 00 00 80 ff, which reads back as its last three
    // bytes, and its 0 gives no background.
    const auto pair = qr::read::props::colour(*props, 2);
    ASSERT_TRUE(pair.ok());
    EXPECT_EQ(pair->text, (qr::read::props::Rgb{0x00, 0x80, 0xff}));
    EXPECT_EQ(pair->background, std::nullopt);
}

// The assembly writes one record per item after the text, in its order, and
// the directory that lists them; store mode checks each record.
TEST(PropertyRecords, Assembled) {
    zuvu::WriterInput in;
    in.text = Bytes(5000, 'a');
    in.properties = {
        {{hex("00 ff 00 00")}, 1, {}},
        {{hex("00 01")}, 2, {{}, {}}},
        {{hex("01 02 03 04")}, 6, {{hex("05 06 07 08")}, {}, {}}},
    };
    zuvu::AssemblyOptions plain;
    // Plain options build the records without the store check.
    const auto r = zuvu::assemble(in, plain, 0, {}, {});
    ASSERT_TRUE(r.ok());
    const std::vector<Bytes>& recs = r->records;
    // Record 0, the text, the two page-state class records, then the items.
    ASSERT_EQ(recs.size(), 1u + 1 + 2 + 3 + 1 + 2);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(recs[4 + i], zuvu::property_record(in.properties[i], false).bytes);
    // Items keep their input order and start at record 4, so the directory lists 4, 5 and 6 with
    // their kinds.
    EXPECT_EQ(recs[7], zuvu::property_directory({{4, 1, 1}, {5, 2, 1}, {6, 6, 1}}));
    // Record 0 holds the directory's record number, 7, big-endian at bytes 130 and 131.
    EXPECT_EQ(recs[0][130] << 8 | recs[0][131], 7);

    zuvu::AssemblyOptions forced;
    forced.force_store = true;
    // Forcing store mode must not change a single byte of any record.
    const auto checked = zuvu::assemble(in, forced, 0, {}, {});
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(checked->records, recs);

    // Without text the edit reaches only the property records' traces.
    in.text.clear();
    // Flips the last byte of every write longer than 4 bytes, a change the record check must
    // catch.
    forced.edit_trace = [](store::StoreTrace& t) {
        for (auto& op : t)
            if (op.kind == store::TraceOp::Kind::Write && op.size > 4 && !op.bytes.empty()) op.bytes.back() ^= 1;
    };
    const auto refused = zuvu::assemble(in, forced, 0, {}, {});
    ASSERT_FALSE(refused.ok());
    // The refusal names the step whose replay disagreed.
    EXPECT_EQ(refused.error(), store::WriterError::refusal("property records", writertest::kDisagrees));

    // An item the cells step never makes is a writer bug.
    in.properties.push_back({{}, 3, {}});
    // Empty entries, as in the ProgramErrors test, throw out of assemble instead of coming back as
    // an error.
    EXPECT_THROW((void)zuvu::assemble(in, plain, 0, {}, {}), store::ProgramError);
}

}  // namespace

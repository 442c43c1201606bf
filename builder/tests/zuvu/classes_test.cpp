// Header and class records: the examples byte for byte, the class trace for
// one lot and for several, its program errors, and the page states read back
// by the document reader.
#include "zuvu/zuvu.h"

#include "css/cells/class_trace.h"
#include "read/cells.h"
#include "read/doc.h"
#include "texts.h"
#include "vazir.h"
#include "writer_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using store::TraceOp;
using writertest::hex;
using zuvu::Bytes;
using Starts = std::vector<std::uint16_t>;

TEST(ClassRecords, Examples) {
    // A header payload is 02, the class number, each lot's start as two bytes, and the total entry
    // count. Class 2 with one lot starting at 0 and one entry gives 02 02 00 00 00 01.
    const Bytes header = zuvu::header_record(2, 1);
    EXPECT_TRUE(writertest::framed(header, 0x07));
    EXPECT_EQ(writertest::payload(header), hex("02 02 00 00 00 01"));

    const std::vector<Bytes> one{hex("06 02 00 00 00 00")};
    // A class payload is 06, the class, the lot's start and end indices, one offset per entry plus
    // a final one, then the entries. One 6-byte entry gives start 0, end 1, offsets 0 and 6.
    const Bytes rec = zuvu::class_record(2, one);
    EXPECT_TRUE(writertest::framed(rec, 0x08));
    EXPECT_EQ(writertest::payload(rec), hex("06 02 00 00 00 01 00 00 00 06 06 02 00 00 00 00"));

    // An empty class.
    EXPECT_EQ(writertest::payload(zuvu::header_record(1, 0)), hex("02 01 00 00 00 00"));
    EXPECT_EQ(writertest::payload(zuvu::class_record(1, std::vector<Bytes>{})), hex("06 01 00 00 00 00 00 00"));

    // Entries of 3, 0 and 5 bytes: offsets 0, 3, 3, 8.
    const std::vector<Bytes> three{hex("AA BB CC"), {}, hex("01 02 03 04 05")};
    EXPECT_EQ(writertest::payload(zuvu::class_record(0, three)),
              hex("06 00 00 00 00 03 00 00 00 03 00 03 00 08 AA BB CC 01 02 03 04 05"));
}

// Replays a class trace from `first` on and gives the records it made.
std::vector<Bytes> replay(const store::StoreTrace& trace, std::uint16_t first) {
    // Replays the trace into a store whose next record is `first` and reads back each record it
    // made, in order. It returns nothing if the replay fails.
    auto s = writertest::store_at(first);
    const auto made = s.replay(trace);
    EXPECT_TRUE(made.ok());
    std::vector<Bytes> out;
    if (made.ok())
        for (std::uint16_t n : made.value()) out.push_back(s.read_record(n));
    return out;
}

TEST(ClassTrace, OneLotGivesTheHeaderAndClassRecords) {
    testsupport::Rng r(140);
    // The test covers an empty class, the one-entry example, the three-entry example, and 300
    // random entries drawn from the generator.
    std::vector<std::vector<Bytes>> classes = {
        {},
        {hex("06 02 00 00 00 00")},
        {hex("AA BB CC"), {}, hex("01 02 03 04 05")},
    };
    std::vector<Bytes> many(300);
    for (auto& e : many) e = testsupport::random_bytes(r.below(9), r.next());
    classes.push_back(many);
    for (const auto& entries : classes) {
        // One lot starting at 0 must replay to exactly the header and class record built directly.
        const store::StoreTrace trace = css::cells::class_trace(2, Starts{0}, entries);
        const std::vector<Bytes> emitted{zuvu::header_record(2, static_cast<std::uint16_t>(entries.size())),
                                         zuvu::class_record(2, entries)};
        auto s = writertest::store_at(9);
        EXPECT_EQ(writertest::failure_of(zuvu::check_store_trace(s, "page states", trace, emitted, 9)), std::nullopt)
            << entries.size() << " entries";
        // An empty entry adds no bytes, and its trace writes none for it.
        for (const TraceOp& op : trace) EXPECT_FALSE(op.kind == TraceOp::Kind::Write && op.bytes.empty());
        // Every trace change must fail the check, but only classes with entries are tested this
        // way.
        if (!entries.empty())
            writertest::expect_changes_fail("page states", trace, emitted, 9, zuvu::check_store_trace);
    }
}

TEST(ClassTrace, SeveralLots) {
    const std::vector<Bytes> four{hex("01"), hex("02 02"), hex("03 03 03"), hex("04")};
    // Lots start at 0 and 2, giving the header and two class records: entries 0 to 2 and entries 2
    // to 4.
    const auto records = replay(css::cells::class_trace(1, Starts{0, 2}, four), 4);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(writertest::framed(records[0], 0x07));
    EXPECT_EQ(writertest::payload(records[0]), hex("02 01 00 00 00 02 00 04"));
    EXPECT_EQ(writertest::payload(records[1]), hex("06 01 00 00 00 02 00 00 00 01 00 03 01 02 02"));
    EXPECT_EQ(writertest::payload(records[2]), hex("06 01 00 02 00 04 00 00 00 03 00 04 03 03 03 04"));
    for (std::size_t i = 1; i < 3; ++i) EXPECT_TRUE(writertest::framed(records[i], 0x08));

    // No lots: a header record alone; a lot may be empty.
    const auto none = replay(css::cells::class_trace(0, Starts{}, four), 0);
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(writertest::payload(none[0]), hex("02 00 00 04"));
    const auto empty_lot = replay(css::cells::class_trace(0, Starts{0, 4}, four), 0);
    ASSERT_EQ(empty_lot.size(), 3u);
    EXPECT_EQ(writertest::payload(empty_lot[2]), hex("06 00 00 04 00 04 00 00"));
}

TEST(ClassTrace, ProgramErrors) {
    const std::vector<Bytes> four(4, hex("01"));
    auto message = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const store::ProgramError& e) {
            return e.what();
        }
        return "";
    };
    // Lot starts must begin at 0, never fall, and stay within the entry count. Two 0x8000-byte
    // entries make 65536 bytes, one too many; 0x10000 entries is one entry too many.
    EXPECT_EQ(message([&] { (void)css::cells::class_trace(0, Starts{0, 3, 2}, four); }),
              "lot starts out of order: lot 2 starts at 2 of 4 entries");
    EXPECT_EQ(message([&] { (void)css::cells::class_trace(0, Starts{0, 5}, four); }),
              "lot starts out of order: lot 1 starts at 5 of 4 entries");
    EXPECT_EQ(message([&] { (void)css::cells::class_trace(0, Starts{1}, four); }),
              "lot starts out of order: lot 0 starts at 1 of 4 entries");
    const std::vector<Bytes> wide(2, Bytes(0x8000, 7));
    EXPECT_EQ(message([&] { (void)css::cells::class_trace(0, Starts{0}, wide); }),
              "a class lot of more than 65535 bytes of entries");
    EXPECT_EQ(message([&] { (void)zuvu::class_record(0, wide); }), "a class lot of more than 65535 bytes of entries");
    EXPECT_EQ(message([&] { (void)zuvu::class_record(0, std::vector<Bytes>(0x10000)); }),
              "a class lot of more than 65535 entries");
}

TEST(ClassTrace, ReaderTakesThePageStatesBack) {
    // The page states of section 13, in one lot and in three.
    const std::vector<Bytes> states{hex("06 02 00 00 00 00"), hex("06 00 00 00 00 00"), hex("06 04 00 00 00 00"),
                                    hex("06 02 00 00 00 00")};
    // The same four entries are tried as one lot and as three lots ({0}, {1, 2}, {3}). Either way
    // each entry reads back present, with its state taken from byte 1, and class 2 reports no
    // problems.
    for (const Starts& starts : {Starts{0}, Starts{0, 1, 3}}) {
        testsupport::VazirDb db;
        const std::uint16_t first = db.next();
        db.add_section(13, replay(css::cells::class_trace(2, starts, states), first));
        auto opened = qr::read::doc::classify_document(db.build());
        ASSERT_TRUE(opened.ok()) << opened.error().fmt();
        const auto& classes = qr::read::cells::read_classes(**opened);
        ASSERT_EQ(classes.page_states.size(), states.size());
        for (std::size_t i = 0; i < states.size(); ++i) {
            EXPECT_TRUE(classes.page_states[i].present);
            EXPECT_EQ(classes.page_states[i].state, states[i][1]);
        }
        for (const auto& p : classes.problems) EXPECT_NE(p.cls, 2) << p.error.fmt();
    }
}

}  // namespace

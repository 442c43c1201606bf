// Preformatted blocks of section 7: the byte column and the blocks of a range.
#include "read/preformatted.h"

#include <gtest/gtest.h>

#include "open_doc.h"
#include "vazir.h"

using namespace testsupport;
namespace doc = qr::read::doc;
namespace page = qr::read::page;
using page::PreformattedBlock;

namespace {

// In the cases, a row flagged 0x10 or 0x11 takes the next extension pair as the high bytes of its
// first and second values, and a row flagged 0x00 takes none.
struct RowBytes {
    std::uint8_t flag, byte, first_low, second_low;
};

// A byte column: H, the four bytes of each row, then the extension pairs at 2 + H.
Bytes byte_column(const std::vector<RowBytes>& rows, const Bytes& extension, std::optional<std::uint16_t> h = {}) {
    Bytes b;
    // H defaults to the bytes of the rows, four each. Passing h lets a case put the extension
    // pairs past the column.
    put_u16(b, h.value_or(static_cast<std::uint16_t>(4 * rows.size())));
    for (const RowBytes& r : rows) put_bytes(b, Bytes{r.flag, r.byte, r.first_low, r.second_low});
    put_bytes(b, extension);
    return b;
}

TEST(DecodePreformatted, ReadsRowsAndTheirExtensionPairs) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> keys, lengths;
        Bytes column;
        std::vector<PreformattedBlock> blocks;
        const char* error;
    };
    const Bytes plain = byte_column({{0, 1, 2, 3}, {0, 4, 5, 6}}, {});
    const Bytes short_plain(plain.begin(), plain.end() - 1);
    // Blocks read as {start, end, first, second, byte}, so key 10 with length 5 gives [10, 15). In
    // "successive pairs" the first flagged row takes 0x7F 0x01, giving 0x7F40 and 0x0141, and the
    // third takes 0x02 0x03. The end 0xFFFFFFF0 + 0x10 needs 33 bits and fails.
    const Case cases[] = {
        {"exactly 2 + 4n", {10, 20}, {5, 6}, plain, {{10, 15, 2, 3, 1}, {20, 26, 5, 6, 4}}, nullptr},
        {"one byte less", {10, 20}, {5, 6}, short_plain, {}, "truncated file: section-7 preformatted blocks"},
        {"no H", {}, {}, Bytes{0}, {}, "truncated file: section-7 preformatted blocks"},
        {"successive pairs",
         {0, 1, 2},
         {1, 1, 1},
         byte_column({{0x10, 9, 0x40, 0x41}, {0x00, 8, 0x50, 0x51}, {0x11, 7, 0x60, 0x61}}, {0x7F, 0x01, 0x02, 0x03}),
         {{0, 1, 0x7F40, 0x0141, 9}, {1, 2, 0x50, 0x51, 8}, {2, 3, 0x0260, 0x0361, 7}},
         nullptr},
        {"no pair left",
         {0, 1},
         {1, 1},
         byte_column({{0x10, 0, 0, 0}, {0x10, 0, 0, 0}}, {0x7F, 0x01, 0x02}),
         {},
         "truncated file: section-7 preformatted blocks"},
        {"extension past the column", {0}, {1}, byte_column({{0x10, 0, 0, 0}}, {1, 2}, 200), {},
         "truncated file: section-7 preformatted blocks"},
        {"H past the column, no flagged row", {0}, {1}, byte_column({{0x00, 0, 3, 4}}, {}, 200), {{0, 1, 3, 4, 0}},
         nullptr},
        {"ends at 2^32 - 1", {0xFFFFFFF0}, {0xF}, byte_column({{0, 0, 0, 0}}, {}), {{0xFFFFFFF0, 0xFFFFFFFF, 0, 0, 0}},
         nullptr},
        {"past 2^32", {0xFFFFFFF0}, {0x10}, byte_column({{0, 0, 0, 0}}, {}), {},
         "damaged file: section-7 block past 2^32"},
    };
    for (const auto& c : cases) {
        auto r = page::decode_preformatted(c.keys, c.lengths, c.column);
        if (c.error) {
            EXPECT_EQ(text_of(r), c.error) << c.name;
        } else {
            ASSERT_TRUE(r) << c.name << ": " << r.error().fmt();
            EXPECT_EQ(*r, c.blocks) << c.name;
        }
    }
}

// The lengths go in as the table's values and the column as its raw bytes.
TableRecipe section7_record(std::vector<std::uint32_t> keys, std::vector<std::uint32_t> lengths, Bytes column) {
    TableRecipe t;
    t.keys = std::move(keys);
    t.values = std::move(lengths);
    t.layout = 2;
    t.column_kind = 3;
    t.raw = std::move(column);
    return t;
}

// The records are added from the database's next index and named as section 7 in record 0, with
// their first index and count.
std::shared_ptr<const doc::Document> with_section7(const std::vector<Bytes>& records) {
    VazirDb db;
    const std::uint16_t first = db.next();
    for (const Bytes& r : records) db.add(r);
    db.record0.section(7, first, static_cast<std::uint16_t>(records.size()));
    auto r = doc::classify_document(db.build());
    EXPECT_TRUE(r);
    return *r;
}

TEST(PreformattedBlocks, KeepsTheBlocksThatReachIntoTheRange) {
    // Record a holds [10, 30) and [50, 55) and ends at key 100; b holds [100, 150) and [200, 210).
    TableRecipe a = section7_record({10, 50}, {20, 5}, byte_column({{0, 1, 0, 0}, {0, 2, 0, 0}}, {}));
    a.end_key = 100;
    const TableRecipe b = section7_record({100, 200}, {50, 10}, byte_column({{0x10, 3, 0, 0}, {0, 4, 0, 0}}, {1, 1}));
    const auto document = with_section7({a.build(), b.build()});
    struct Case {
        std::uint32_t start, end;
        std::vector<std::uint32_t> starts;
    };
    // A block is kept when it ends after the range start and begins before the range end. An empty
    // range like [7, 7) keeps none.
    const Case cases[] = {
        {0, 1000, {10, 50, 100, 200}},
        {30, 120, {50, 100}},  // the block [10, 30) ends exactly at the start
        {29, 120, {10, 50, 100}},
        {120, 130, {100}},     // starts before the range and ends inside it: kept whole
        {250, 300, {}},
        {5, 6, {}},
        {7, 7, {}},
    };
    for (const auto& c : cases) {
        auto r = page::preformatted_blocks(*document, c.start, c.end);
        ASSERT_TRUE(r) << c.start << ": " << r.error().fmt();
        std::vector<std::uint32_t> starts;
        for (const auto& block : *r) starts.push_back(block.start);
        EXPECT_EQ(starts, c.starts) << c.start << ".." << c.end;
    }
    auto all = page::preformatted_blocks(*document, 0, 1000);
    ASSERT_TRUE(all);
    // Block 100's flagged row puts the pair 1, 1 above its zero low bytes, giving 0x100 for both
    // values.
    EXPECT_EQ((*all)[2], (PreformattedBlock{100, 150, 0x100, 0x100, 3}));
}

TEST(PreformattedBlocks, AFailingRecordFailsTheCall) {
    TableRecipe plain;  // one value column, no byte column
    plain.keys = {10};
    plain.values = {5};
    TableRecipe cut = section7_record({10, 20}, {1, 1}, byte_column({{0, 0, 0, 0}}, {}));
    TableRecipe good = section7_record({10}, {5}, byte_column({{0, 0, 0, 0}}, {}));
    good.end_key = 100;
    // One key, but a column of only H = 0, with no room for its row.
    const TableRecipe late = section7_record({100}, {5}, byte_column({}, {}));
    struct Case {
        const char* name;
        std::vector<Bytes> records;
        std::uint32_t start, end;
        const char* error;
    };
    // The two second-record cases differ only in whether the range reaches key 100, where good
    // ends. A record the range never reaches is not decoded, so its damage goes unseen.
    const Case cases[] = {
        {"no byte column", {plain.build()}, 0, 50, "damaged file: section-7 table without its byte column"},
        {"short byte column", {cut.build()}, 0, 50, "truncated file: section-7 preformatted blocks"},
        {"second record short, range in the first", {good.build(), late.build()}, 0, 50, nullptr},
        {"second record short, range reaches it", {good.build(), late.build()}, 0, 150,
         "truncated file: section-7 preformatted blocks"},
        {"not a table", {Bytes{0x04, 0x09, 0, 0}}, 0, 50,
         "unsupported document format: section without 04 02 tables"},
    };
    for (const auto& c : cases) {
        const auto document = with_section7(c.records);
        auto r = page::preformatted_blocks(*document, c.start, c.end);
        EXPECT_EQ(text_of(r), c.error ? c.error : "ok") << c.name;
    }
}

}  // namespace

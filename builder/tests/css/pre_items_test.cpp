// Pre items: measuring a stretch, walking the runs, the failures, the packed
// byte column byte for byte, and every item read back through section 7.
#include "css/cells/pre_items.h"

#include "css/cells/starts.h"
#include "read/preformatted.h"
#include "open_doc.h"
#include "texts.h"
#include "vazir.h"
#include "../zuvu/writer_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

using css::builder::BlockStyle;
using css::builder::kNone;
using StyleRun = css::builder::Run;
using css::builder::TextStyle;
using css::cells::PreItem;
using writertest::hex;

// Every failure case expects this status as its error.
constexpr std::uint32_t kBad = css::cells::kStatusBadPreItem;

TextStyle text_style(bool pre) {
    TextStyle s{};
    // 0x08 in byte 0 marks a preformatted style and 0x01 a plain one; the lists below put
    // preformatted styles at index 1 and above.
    s[0] = pre ? 0x08 : 0x01;
    s[1] = 0xF7;  // other flag bits never count
    return s;
}

BlockStyle block_style(std::uint8_t byte4) {
    BlockStyle s{};
    // Byte 4 is the paragraph class an item reads back, as the ParagraphClass cases show.
    s[4] = byte4;
    s[0] = 0x08;
    return s;
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// One preformatted run over the whole text: its one item.
PreItem measure(std::string_view s) {
    const auto text = bytes(s);
    // A single run at 0 with style 1 stays open, so the item runs from 0 to the end passed in; no
    // paragraph runs or block styles are given.
    const std::vector<StyleRun> runs{{0, 1}};
    const std::vector<TextStyle> styles{text_style(false), text_style(true)};
    const auto items = css::cells::pre_columns(runs, styles, {}, {}, text, static_cast<std::uint32_t>(text.size()),
                                               static_cast<std::uint32_t>(text.size()));
    EXPECT_TRUE(items.ok());
    EXPECT_EQ(items->size(), 1u);
    return items->at(0);
}

TEST(PreColumns, LinesAndColumns) {
    const std::string long_line(40000, 'x');
    const std::string many_lines(40000, '\n');
    // lines counts each line a '\n' ends plus an unterminated last line, and columns is the
    // longest line in bytes. For example, "a\n\nbcde" holds "a", "" and "bcde", giving 3 lines and
    // 4 columns. Both counts stop at 0x7FFF.
    struct Case {
        std::string text;
        std::uint16_t lines, columns;
    } cases[] = {
        {"ab\ncde\n", 2, 3},
        {"ab\ncde", 2, 3},
        {"\n", 1, 0},
        {"\n\n", 2, 0},
        {"a\n\nbcde", 3, 4},
        {"abcd\n\nb\n", 3, 4},
        {"\r\n\t ", 2, 2},  // only the line feed ends a line
        {long_line, 1, 0x7FFF},
        {many_lines, 0x7FFF, 0},
        {long_line + "\n" + long_line, 2, 0x7FFF},
    };
    for (const Case& c : cases) {
        const PreItem item = measure(c.text);
        EXPECT_EQ(item.lines, c.lines) << c.text.substr(0, 20);
        EXPECT_EQ(item.columns, c.columns) << c.text.substr(0, 20);
        // With no paragraph runs every item takes kNoParagraphClass.
        EXPECT_EQ(item.para_class, css::cells::kNoParagraphClass);
    }
}

TEST(PreColumns, RunsMakeItems) {
    const auto text = bytes("0123456789abcdefghij");
    const std::vector<TextStyle> styles{text_style(false), text_style(true), text_style(true)};
    // Runs are (start, style) pairs that last until the next run, and each preformatted run is its
    // own item even beside one of the same style. kNone or a plain style ends an item. A run still
    // open at the end stops at text_end, here 15 rather than 20.
    struct Case {
        const char* name;
        std::vector<StyleRun> runs;
        std::uint32_t text_end;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> items;
    } cases[] = {
        {"no runs", {}, 20, {}},
        {"nothing preformatted", {{0, 0}, {5, kNone}}, 20, {}},
        {"one stretch", {{0, 0}, {3, 1}, {7, 0}}, 20, {{3, 7}}},
        {"two adjacent runs give two items", {{2, 1}, {6, 2}, {9, kNone}}, 20, {{2, 6}, {6, 9}}},
        {"the same style again", {{2, 1}, {6, 1}}, 20, {{2, 6}, {6, 20}}},
        {"open at the end: the caller's end", {{0, 0}, {4, 2}}, 15, {{4, 15}}},
        {"an empty stretch", {{4, 1}, {4, 0}, {8, 1}, {8, 0}}, 20, {{4, 4}, {8, 8}}},
    };
    for (const Case& c : cases) {
        const auto items = css::cells::pre_columns(c.runs, styles, {}, {}, text, 20, c.text_end);
        ASSERT_TRUE(items.ok()) << c.name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        for (const PreItem& i : *items) got.emplace_back(i.start, i.end);
        EXPECT_EQ(got, c.items) << c.name;
    }
    // The empty stretch measures nothing.
    const std::vector<StyleRun> empty{{4, 1}, {4, 0}};
    const auto items = css::cells::pre_columns(empty, styles, {}, {}, text, 20, 20);
    ASSERT_TRUE(items.ok());
    EXPECT_EQ(items->at(0), (PreItem{4, 4, 0, 0, 10}));
}

TEST(PreColumns, ParagraphClass) {
    const auto text = bytes(std::string(100, 'a'));
    const std::vector<TextStyle> styles{text_style(false), text_style(true)};
    // Items with no paragraph run in effect get kNoParagraphClass, which these cases expect as 10.
    const std::vector<BlockStyle> blocks{block_style(3), block_style(0x42), block_style(0)};
    // Items start at 10, 20, 30, 40, 50.
    const std::vector<StyleRun> runs{{10, 1}, {15, 0}, {20, 1}, {25, 0}, {30, 1}, {35, 0},
                                {40, 1}, {45, 0}, {50, 1}, {55, 0}};
    // An item takes the paragraph run at its start, or else the latest one before it. In the third
    // case the item at 30 takes the run at 20 (0x42), the one at 40 meets kNone and gets 10, and
    // the one at 50 takes the run at 49.
    struct Case {
        const char* name;
        std::vector<StyleRun> paragraphs;
        std::vector<std::uint8_t> classes;
    } cases[] = {
        {"no paragraph runs", {}, {10, 10, 10, 10, 10}},
        {"all after the items", {{60, 0}}, {10, 10, 10, 10, 10}},
        {"exact and earlier runs", {{0, 0}, {20, 1}, {31, 2}, {40, kNone}, {49, 1}}, {3, 0x42, 0x42, 10, 0x42}},
        {"a run at the start wins over an earlier one", {{9, 1}, {10, 0}}, {3, 3, 3, 3, 3}},
        {"byte 4 may be 0", {{0, 2}}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto items = css::cells::pre_columns(runs, styles, c.paragraphs, blocks, text, 100, 100);
        ASSERT_TRUE(items.ok()) << c.name;
        std::vector<std::uint8_t> got;
        for (const PreItem& i : *items) got.push_back(i.para_class);
        EXPECT_EQ(got, c.classes) << c.name;
    }
}

TEST(PreColumns, Failures) {
    const auto text = bytes("abcdefghij");
    const std::vector<TextStyle> styles{text_style(false), text_style(true)};
    const std::vector<BlockStyle> blocks{block_style(1)};
    // Each case breaks one precondition: a style index not below the style count (even for a run
    // that is not preformatted), or a block index past the list where an item starts. The others
    // are text_end past text_length, or text_length past the bytes given.
    struct Case {
        const char* name;
        std::vector<StyleRun> runs, paragraphs;
        std::uint32_t text_length, text_end;
    } cases[] = {
        {"a style past the list", {{0, 1}, {4, 2}}, {}, 10, 10},
        {"a style past the list, not preformatted", {{0, 7}}, {}, 10, 10},
        {"a block style past the list", {{2, 1}, {4, 0}}, {{0, 1}}, 10, 10},
        {"an end past the text", {{2, 1}}, {}, 10, 11},
        {"an end past the caller's length", {{2, 1}, {9, 0}}, {}, 8, 10},
        {"a length past the bytes given", {{2, 1}}, {}, 30, 12},
    };
    for (const Case& c : cases) {
        const auto items = css::cells::pre_columns(c.runs, styles, c.paragraphs, blocks, text, c.text_length,
                                                   c.text_end);
        ASSERT_FALSE(items.ok()) << c.name;
        EXPECT_EQ(items.error(), kBad) << c.name;
    }
    // A block style past the list does not matter where no item starts.
    const std::vector<StyleRun> paragraphs{{0, 9}, {1, 0}};
    const std::vector<StyleRun> runs{{2, 1}, {4, 0}};
    // Block index 9 covers only 0 to 1; the item at 2 falls under the run at 1, whose block
    // exists.
    EXPECT_TRUE(css::cells::pre_columns(runs, styles, paragraphs, blocks, text, 10, 10).ok());
}

TEST(PreItemTables, PackedColumnBytes) {
    // Starts become the keys and end minus start the values, for example 17 - 10 = 7 and 40020 -
    // 20 = 40000; the last end, 40050, becomes the record's end key.
    const std::vector<PreItem> items{
        {10, 17, 3, 2, 10},
        {20, 40020, 0x7FFF, 1, 0x42},  // the 40 000-byte line
        {40030, 40031, 0, 1, 0},
        {40040, 40050, 0x12, 0x100, 7},
    };
    // The four items fit in one record.
    const auto records = css::cells::pre_item_tables(items);
    ASSERT_EQ(records.size(), 1u);
    ASSERT_TRUE(writertest::framed(records[0], 0x02));
    const auto t = qr::read::tables::read_table_record(records[0]);
    ASSERT_TRUE(t.ok()) << t.error().fmt();
    EXPECT_EQ(t->layout, 2);
    EXPECT_EQ(t->column_kind, 3);
    EXPECT_EQ(t->keys, (std::vector<std::uint32_t>{10, 20, 40030, 40040}));
    EXPECT_EQ(t->values, (std::vector<std::uint32_t>{7, 40000, 1, 10}));
    EXPECT_EQ(t->end_key, 40050u);
    const writertest::Bytes column(t->raw.begin(), t->raw.end());
    EXPECT_EQ(column, hex("00 10"
                          "00 0a 03 02"
                          "10 42 ff 01"
                          "00 00 00 01"
                          "10 07 12 00"
                          "7f 00"
                          "00 01"));

    // No items give no records at all.
    EXPECT_TRUE(css::cells::pre_item_tables({}).empty());
}

TEST(PreItemTables, ReaderGetsEveryItemBack) {
    testsupport::Rng r(136);
    // Sizes around 1024 cross the point where a second record starts: there are (n + 1023) / 1024
    // records, so 1025 items give 2.
    for (const std::size_t n : {1u, 1023u, 1024u, 1025u, 3000u}) {
        std::vector<PreItem> items;
        std::uint32_t at = r.below(50);
        for (std::size_t i = 0; i < n; ++i) {
            // About a quarter of the lengths are 0, and some others reach up to 70000 bytes, past
            // 16 bits.
            const std::uint32_t length = r.below(4) == 0 ? 0 : 1 + r.below(r.below(3) == 0 ? 70000 : 300);
            PreItem item{at, at + length, static_cast<std::uint16_t>(r.below(0x8000)),
                         static_cast<std::uint16_t>(r.below(3) == 0 ? r.below(0x8000) : r.below(0x100)),
                         static_cast<std::uint8_t>(r.below(256))};
            if (r.below(3) == 0) item.columns = static_cast<std::uint16_t>(r.below(0x100));
            items.push_back(item);
            at += length + r.below(3);
            // An empty item followed by a gap of 0 would leave the next start equal to this one;
            // the extra step keeps starts strictly growing, which starts_grow then checks.
            if (i + 1 < n && items.back().start == at) ++at;
        }
        ASSERT_EQ(css::cells::starts_grow(items), std::nullopt);
        const auto records = css::cells::pre_item_tables(items);
        ASSERT_EQ(records.size(), (n + 1023) / 1024) << n;
        // Each record's end key is the end of its own last item: item 1023 closes the first 1024
        // items, and item 1024 closes the second record.
        if (n == 1025) {
            EXPECT_EQ(qr::read::tables::read_table_record(records[0])->end_key, items[1023].end);
            EXPECT_EQ(qr::read::tables::read_table_record(records[1])->end_key, items[1024].end);
        }

        testsupport::VazirDb db;
        // The records go into section 7 of a test database, and preformatted_blocks over the full
        // 0 to 0xFFFFFFFF range must give back every item in order.
        db.add_section(7, records);
        const auto doc = testsupport::open(db);
        ASSERT_TRUE(doc);
        const auto blocks = qr::read::page::preformatted_blocks(*doc, 0, 0xFFFFFFFF);
        ASSERT_TRUE(blocks.ok()) << blocks.error().fmt();
        ASSERT_EQ(blocks->size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            const PreItem& want = items[i];
            EXPECT_EQ((*blocks)[i], (qr::read::page::PreformattedBlock{want.start, want.end, want.columns,
                                                                        want.lines, want.para_class}))
                << n << " items, item " << i;
        }
    }
}

TEST(StartsGrow, FindsTheFirstStartThatDoesNotGrow) {
    // starts_grow gives the index of the first start not above the one before it, or nullopt if
    // there is none. For example, {1, 2, 3, 3, 2} stops at 3, since an equal start counts as not
    // growing.
    struct Case {
        std::vector<std::uint32_t> starts;
        std::optional<std::size_t> found;
    } cases[] = {
        {{}, std::nullopt},     {{5}, std::nullopt}, {{0, 1, 0xFFFFFFFF}, std::nullopt},
        {{3, 3}, 1},            {{1, 5, 4}, 2},      {{1, 2, 3, 3, 2}, 3},
        {{0xFFFFFFFF, 0}, 1},
    };
    for (const Case& c : cases) {
        std::vector<PreItem> items;
        for (std::uint32_t s : c.starts) items.push_back({s, s + 1});
        EXPECT_EQ(css::cells::starts_grow(items), c.found) << ::testing::PrintToString(c.starts);
    }
}

}  // namespace

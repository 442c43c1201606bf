// The converter's output state as far as the style application drives it:
// interning, the style stack and its runs, line feeds, blocks, slots, encoding.
#include "css/builder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace css::builder;

std::vector<std::uint8_t> v(std::string_view s) { return {s.begin(), s.end()}; }

void add_text(Converter& c, std::string_view s) { c.page_text.insert(c.page_text.end(), s.begin(), s.end()); }

TextStyle text_style_with(std::uint8_t byte, std::uint8_t value) {
    TextStyle t{};
    t[byte] = value;
    return t;
}

TEST(Converter, StartsWithTheDefaultStyles) {
    Converter c;
    ASSERT_EQ(c.text_styles.size(), 1u);
    ASSERT_EQ(c.block_styles.size(), 1u);
    std::vector<std::uint8_t> expected = {60, 0};
    expected.resize(62, 0);
    expected.push_back(56);
    expected.push_back(0);
    std::vector<std::uint8_t> block(56, 0);
    block[4] = 10;
    expected.insert(expected.end(), block.begin(), block.end());
    EXPECT_EQ(c.record_stream, expected);
    EXPECT_EQ(c.intern_text_style(TextStyle{}), 0u);
    EXPECT_EQ(c.record_stream.size(), expected.size());
    EXPECT_EQ(c.current_text_style, 0u);
    EXPECT_EQ(c.current_block_style, 0u);
    // A new style's index is the number of styles before it.
    EXPECT_EQ(c.intern_text_style(text_style_with(9, 1)), 1u);
    EXPECT_EQ(c.intern_text_style(text_style_with(9, 1)), 1u);
    EXPECT_EQ(c.text_styles_added, 2u);
}

TEST(Converter, PushesAndPopsMakeRuns) {
    const TextStyle a = text_style_with(20, 7);
    {
        // A style equal to the current one, with bytes 4 and 5 clear: no run, the open run unchanged.
        Converter c;
        add_text(c, "x");
        c.push_style(1, &c.text_styles[0], nullptr);
        EXPECT_TRUE(c.text_runs.empty());
        EXPECT_EQ(c.open_text_run, (css::builder::Run{0, 0}));
    }
    {
        // Byte 4 set: each push writes a run, the style unchanged.
        Converter c;
        const TextStyle kept = text_style_with(4, 3);
        c.push_style(1, &kept, nullptr);
        add_text(c, "x");
        c.push_style(1, &kept, nullptr);
        add_text(c, "y");
        c.push_style(1, &kept, nullptr);
        EXPECT_EQ(c.text_runs, (std::vector<css::builder::Run>{{0, 1}, {1, 1}}));
        EXPECT_EQ(c.text_style_uses[1], 2u);
    }
    {
        // Push A, x, pop, push A, y, pop: one run of A over both stretches.
        Converter c;
        c.push_style(1, &a, nullptr);
        add_text(c, "x");
        c.pop_style();
        c.push_style(1, &a, nullptr);
        add_text(c, "y");
        c.pop_style();
        EXPECT_EQ(c.text_runs, (std::vector<css::builder::Run>{{0, 1}}));
        EXPECT_EQ(c.open_text_run, (css::builder::Run{2, 0}));
    }
    {
        // Two pushes without text: only the last opens a run.
        Converter c;
        add_text(c, "x");
        c.push_style(1, &a, nullptr);
        const TextStyle b = text_style_with(21, 1);
        c.push_style(1, &b, nullptr);
        EXPECT_EQ(c.text_runs, (std::vector<css::builder::Run>{{0, 0}}));
        EXPECT_EQ(c.open_text_run, (css::builder::Run{1, 2}));
    }
    {
        // More pops than pushes: no current style, the runs untouched.
        Converter c;
        c.push_style(1, &a, nullptr);
        add_text(c, "x");
        c.pop_style();
        const auto runs = c.text_runs;
        c.pop_style();
        EXPECT_EQ(c.current_text_style, kNone);
        EXPECT_EQ(c.current_block_style, kNone);
        EXPECT_EQ(c.text_runs, runs);
    }
}

TEST(Converter, LineFeedsLeaveTheRunBeforeThem) {
    Converter c;
    ASSERT_EQ(c.append_newline(0), 0);  // at the very start the runs stay at 0
    EXPECT_EQ(c.open_text_run.start, 0u);
    const TextStyle a = text_style_with(20, 7);
    c.push_style(1, &a, nullptr);
    ASSERT_EQ(c.append_newline(5), 0);
    EXPECT_EQ(c.open_text_run, (css::builder::Run{2, 1}));
    EXPECT_EQ(c.breaks, (std::vector<BreakEntry>{{1, 0, 5}}));
    EXPECT_EQ(c.page_break_count, 1u);
    c.charset = 1013;
    ASSERT_EQ(c.append_newline(0), 0);
    EXPECT_EQ(c.page_text, v(std::string("\n\n\0\n", 4)));
    c.charset = 9999;
    EXPECT_EQ(c.append_newline(0), static_cast<std::int32_t>(STATUS_ENCODING));
    EXPECT_EQ(c.page_text.size(), 4u);
}

TEST(Converter, TrimsOneTrailingSpace) {
    struct Case {
        std::uint32_t charset;
        std::string text, expected;
    } cases[] = {
        {106, "a  ", "a "},
        {106, "", ""},
        {106, "a", "a"},
        {1013, std::string("\0a\0 ", 4), std::string("\0a", 2)},
        {1014, std::string("a\0 \0", 4), std::string("a\0", 2)},
        {1014, std::string("\0 ", 2), std::string("\0 ", 2)},  // " \0" would be the space, not "\0 "
        {1015, " ", ""},                                       // one byte: read as a byte
    };
    for (const auto& k : cases) {
        Converter c;
        c.charset = k.charset;
        add_text(c, k.text);
        c.trim_trailing_space();
        EXPECT_EQ(c.page_text, v(k.expected)) << k.charset << " " << k.text.size();
    }
}

TEST(Converter, EncodesEightBitText) {
    struct Case {
        std::uint32_t charset;
        std::string text;
        std::optional<std::string> expected;
    } cases[] = {
        {2252, "\x80\x81\x8d\x8f\x90\x9d\x9f", std::string("?\x81\x8d\x8f\x90\x9d?")},
        {2252, std::string("a\0\xa0\xff", 4), std::string("a?\xa0\xff")},
        {3, "\x85", std::string("?")},
        {106, "\xe9", std::string("\xc3\xa9")},
        {106, "A", std::string("A")},
        {0, "\xe9", std::string("\xe9")},
        {1013, "A", std::string("\0A", 2)},
        {1015, "A", std::string("A\0", 2)},
        {5, "A", std::nullopt},
        {5, "", std::string("")},  // an empty text encodes in every set
    };
    for (const auto& k : cases) {
        const auto r = Converter::encode_text(k.charset, k.text);
        if (!k.expected) {
            EXPECT_FALSE(r) << k.charset;
        } else {
            ASSERT_TRUE(r) << k.charset;
            EXPECT_EQ(*r, v(*k.expected)) << k.charset;
        }
    }
}

TEST(Converter, BlocksPastTheLimitAreCountedOnly) {
    Converter c;
    std::uint32_t depth = 0;
    for (int i = 0; i < 257; ++i) depth = c.push_block(0);
    EXPECT_EQ(depth, 257u);
    ASSERT_EQ(c.blocks.size(), 256u);
    EXPECT_EQ(c.blocks.back().depth, 255u);
    EXPECT_EQ(c.block_levels[255], 255 * 20);
    EXPECT_EQ(c.greatest_depth, 256u);  // past the limit only the depth moves
    EXPECT_EQ(c.blocks_added, 256u);
    // Parents learn they have children; siblings are chained.
    Converter s;
    s.push_block(0);
    s.push_block(2);
    s.block_depth = 1;
    s.push_block(0);
    EXPECT_EQ(s.blocks[0].flags, 1u);
    EXPECT_EQ(s.blocks[1].next_sibling, 40);
    EXPECT_EQ(s.blocks[1].flags, 2u);
}

TEST(Converter, SlotsAreWrittenBackOnlyWhenChanged) {
    Converter c;
    c.cell_slot.fill(7);
    c.cell_slot_offset = 0;
    EXPECT_EQ(c.write_slot16(), 0);  // clean: nothing written
    EXPECT_TRUE(c.table_stream.empty());
    c.slot_dirty = 2;
    EXPECT_EQ(c.write_slot16(), 0);  // at the stream's end: the stream grows
    EXPECT_EQ(c.table_stream, std::vector<std::uint8_t>(16, 7));
    EXPECT_EQ(c.slot_dirty, 0u);
    c.row_slot_offset = 17;
    c.slot_dirty = 4;
    EXPECT_EQ(c.write_slot24(), 1);  // past the end
    c.table_slot_offset = kNone;
    c.slot_dirty = 1;
    EXPECT_EQ(c.write_slot76(), 1);
}

}  // namespace

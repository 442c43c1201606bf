// The converter's styles: interning, the style stack and its runs.
#include "css/builder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace css::builder;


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

// Random pushes, pops and text keep the run lists' invariants: starts never
// decrease, consecutive block runs differ, each use count is its closed runs.
TEST(Converter, RunListsKeepTheirInvariants) {
    std::mt19937 rng(47);
    const auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(rng() % n); };
    std::vector<TextStyle> texts;
    for (std::uint8_t i = 0; i < 6; ++i) texts.push_back(text_style_with(20, i));
    texts.push_back(text_style_with(4, 1));  // kept apart
    texts.push_back(text_style_with(5, 2));
    std::vector<BlockStyle> blocks(4);
    for (std::uint8_t i = 0; i < 4; ++i) blocks[i][4] = static_cast<std::uint8_t>(10 + i % 2);
    for (int round = 0; round < 200; ++round) {
        Converter c;
        for (int op = 0; op < 200; ++op) {
            switch (pick(4)) {
            case 0: {
                const TextStyle* t = pick(3) != 0 ? &texts[pick(texts.size())] : nullptr;
                const BlockStyle* b = pick(2) != 0 ? &blocks[pick(blocks.size())] : nullptr;
                c.push_style(pick(5), t, b);
                break;
            }
            case 1: c.pop_style(); break;
            case 2: add_text(c, std::string(pick(3), 'x')); break;
            default: ASSERT_EQ(c.append_newline(pick(2)), 0); break;
            }
            if (::testing::Test::HasFatalFailure()) return;
        }
        for (const auto* runs : {&c.text_runs, &c.block_runs}) {
            for (std::size_t i = 1; i < runs->size(); ++i) ASSERT_LE((*runs)[i - 1].start, (*runs)[i].start) << round;
        }
        if (!c.text_runs.empty()) {
            EXPECT_LE(c.text_runs.back().start, c.open_text_run.start) << round;
        }
        if (!c.block_runs.empty()) {
            EXPECT_LE(c.block_runs.back().start, c.open_block_run.start) << round;
        }
        for (std::size_t i = 1; i < c.block_runs.size(); ++i)
            EXPECT_NE(c.block_runs[i - 1].style, c.block_runs[i].style) << round;
        std::vector<std::uint32_t> text_uses(c.text_styles.size()), block_uses(c.block_styles.size());
        for (const css::builder::Run& r : c.text_runs)
            if (r.style != kNone) ++text_uses.at(r.style);
        for (const css::builder::Run& r : c.block_runs)
            if (r.style != kNone) ++block_uses.at(r.style);
        EXPECT_EQ(c.text_style_uses, text_uses) << round;
        EXPECT_EQ(c.block_style_uses, block_uses) << round;
    }
}

}  // namespace

// Style slots and value kinds: the layout of the payload regions, the initial
// record, dropped writes, and the fit of every value a parser writes into the
// region of its slot; the keyword and colour tables.
#include "css/engine.h"
#include "css/props.h"
#include "css/values.h"

#include "css_support.h"
#include "engine_checker.h"

#include <gtest/gtest.h>

#include <array>

#include <algorithm>
#include <map>
#include <set>

namespace {

namespace values = css::values;
namespace kind = css::values::kind;

// Sorted by offset, the slot regions must sit end to end, with no gap and no overlap, and the last
// must end exactly at kPayloadSize; slot 0 is the empty region with no property.
TEST(CssSlots, RegionsTileThePayload) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> regions;
    for (const auto& s : values::SLOTS) regions.emplace_back(s.offset, s.size);
    // Sorting the pairs by offset checks the regions in payload order, not slot order, which
    // matters because slot numbers do not follow offsets (see slots 24 and 26).
    std::sort(regions.begin(), regions.end());
    std::uint32_t end = 0;
    for (const auto& [offset, size] : regions) {
        // A gap or an overlap shows here as an offset that differs from where the previous region
        // ended.
        EXPECT_EQ(offset, end) << "region at " << offset;
        end = offset + size;
    }
    EXPECT_EQ(end, values::kPayloadSize);
    EXPECT_EQ(values::SLOTS[0].size, 0u);
    EXPECT_TRUE(values::SLOTS[0].property.empty());
    // Slot 24 lies after slot 26.
    EXPECT_GT(values::SLOTS[24].offset, values::SLOTS[26].offset);
    // Slot names are the properties of the value parsers.
    for (std::uint32_t s = 1; s < values::kSlotCount; ++s)
        EXPECT_TRUE(css::props::supported(css::props::find_property(values::SLOTS[s].property))) << s;
}

TEST(CssSlots, InitialRecord) {
    // The table below must match both the record's kinds and each slot's own initial_kind, so the
    // two sources of initial kinds cannot drift apart.
    const auto r = values::initial_record();
    // The initial kind of each slot, twenty to a line.
    constexpr std::array<std::uint32_t, values::kSlotCount> kInitialKinds = {
         0, 26, 26, 26, 26,  0,  0,  0,  0,  5,  5,  5,  5,  0,  0,  0,  0, 23, 23, 23,
        23, 14, 29,  3,  3,  3,  3, 23, 23,  3, 13, 24,  3,  0, 23,  3, 26, 23, 24,  0,
        28,  3, 20, 23,  0, 23, 23,  3, 22, 23, 29,  0, 40, 23, 33,  2, 30,  0, 24, 24,
        24, 24, 18, 23, 26,  0, 23, 23, 24, 24, 23, 24, 29,  3, 44, 27, 44, 21, 23,  5,
    };
    for (std::uint32_t s = 0; s < values::kSlotCount; ++s) {
        EXPECT_EQ(r.kinds[s], kInitialKinds[s]) << s;
        EXPECT_EQ(values::SLOTS[s].initial_kind, kInitialKinds[s]) << s;
    }
    EXPECT_EQ(r.kinds[21], kind::Display);
    EXPECT_EQ(r.kinds[62], kind::FontSize);
    EXPECT_EQ(r.kinds[52], kind::Transparent);

    // Display inline, position static, list markers outside, medium borders,
    // margins and paddings the number 0; every other byte zero.
    values::ComputedStyle expected;
    // Taking the kinds from r, which were already checked above, makes the equality at the end a
    // test of the payload bytes.
    expected.kinds = r.kinds;
    // Slots 1 through 8 start as the encoded number 0, written over the whole of each region.
    const auto zero = values::number_bytes(values::Number{1, 0, 0, 0, 0, 0});
    for (std::uint32_t s = 1; s <= 8; ++s)
        std::copy(zero.begin(), zero.end(), expected.payload.begin() + values::SLOTS[s].offset);
    // Writes one byte at the start of a slot's region; the calls below set the one-byte codes the
    // comment above lists, and everything else stays zero.
    auto code = [&](std::uint32_t slot, std::uint8_t v) { expected.payload[values::SLOTS[slot].offset] = v; };
    code(21, 1);
    code(22, 1);
    code(50, 6);
    for (std::uint32_t s = 9; s <= 12; ++s) code(s, 2);
    EXPECT_EQ(r, expected);
}

// Three-byte writes fix where the payload ends: one at 1189 fits, its last byte landing at 1191,
// while one at 1190 or beyond is refused.
TEST(CssSlots, WritesPastThePayloadAreDropped) {
    values::ComputedStyle r;
    const std::array<std::uint8_t, 3> b = {1, 2, 3};
    EXPECT_FALSE(r.write(1190, b));
    EXPECT_FALSE(r.write(5000, b));
    // A refused write leaves the record as it was, with not even a partial copy.
    EXPECT_EQ(r, values::ComputedStyle{});
    EXPECT_TRUE(r.write(1189, b));
    EXPECT_EQ(r.payload[1191], 3);

    // Equal content is an equal record, whatever the order of the writes.
    values::ComputedStyle a, c;
    // a and c receive the same writes in opposite orders.
    a.write(844, b);
    a.kinds[51] = kind::Colour;
    a.write(0, values::number_bytes({6, 5, 0, 3, 0, 0}));
    c.write(0, values::number_bytes({6, 5, 0, 3, 0, 0}));
    c.kinds[51] = kind::Colour;
    c.write(844, b);
    EXPECT_EQ(a, c);
}

TEST(CssSlots, PayloadSizes) {
    // An empty optional means payload_size has no size for that kind; 1000 stands for a number
    // outside the kinds.
    const std::map<std::uint32_t, std::optional<std::uint32_t>> sizes = {
        {0, 0},  {1, 8},  {3, 0},  {8, 28}, {9, {}}, {10, {}}, {11, {}}, {12, 12}, {26, 24},  {27, 48},
        {30, 56}, {31, 16}, {32, 112}, {34, 3}, {38, 84}, {42, 8}, {45, 4}, {46, {}}, {1000, {}},
    };
    for (const auto& [k, size] : sizes) EXPECT_EQ(values::payload_size(k), size) << k;
}

// Every value of every property, through the parser and the engine: each
// (slot, kind) written fits the slot's region, and every slot is written.
TEST(CssSlots, EveryParsedValueFitsItsRegion) {
    // Each sample is tried as the value of every property, whether or not it suits that property.
    std::vector<std::string> samples = {
        "1", "1px", "50%", "2em", "-3", "+4.5ex", "700", "10deg", "7q", "'a'", "\"#f00\"", "'red'", "url(x)",
        "#abc", "#aabbcc", "rgb(1,2,3)", "orange", "U+0-7F", "rect(1px, auto, 2px, 3px)", "counter(a)",
        "counter(a, upper-roman)", "counters(a, '.')", "counters(a, '.', none)", "attr(x)",
        "1px 2px 3px 4px 5px", "a b, c", "1px 1px 2px red, 3px 4px", "'a' 'b' 'c' 'd'", "x 1 y", "12px/14px serif",
        "bold italic small-caps 12px Arial", "top left", "center 10px", "thin solid red", "square inside url(i)",
        "no-repeat fixed #fff url(b) right top"};
    // Every keyword is tried with every property as well.
    for (const auto k : values::KEYWORDS) samples.emplace_back(k);

    css::engine::StyleEngine e;
    std::set<std::pair<std::uint32_t, std::uint32_t>> written;
    std::set<std::uint32_t> slots;
    for (const auto property : css::props::PROPERTY_NAMES) {
        std::string sheet;
        for (const auto& v : samples) sheet += css_test::cat("p { ", property, ": ", v, " !important }\n");
        // One engine collects the blocks of all properties, so this marks where the current
        // property's blocks begin.
        const auto first = static_cast<std::uint32_t>(e.blocks.size());
        css::lex::parse_sheet(e, css::engine::add_sheet(e, property, false), css_test::bytes(sheet));
        // Each sample is its own rule, so each one must give exactly one block, even when its
        // value is rejected.
        ASSERT_EQ(e.blocks.size(), first + samples.size()) << property;
        for (auto b = first; b < e.blocks.size(); ++b) {
            for (const auto& d : e.block(b)) {
                written.emplace(d.slot, d.kind);
                slots.insert(d.slot);
                ASSERT_NE(d.slot, 0u);
                // Every value the parsers produce must fit the region of the slot it is written
                // to.
                ASSERT_LE(*values::payload_size(d.kind), values::SLOTS[d.slot].size)
                    << property << ": slot " << d.slot << " kind " << d.kind;
            }
        }
    }
    // Every slot except slot 0 receives at least one value across all properties and samples.
    EXPECT_EQ(slots.size(), values::kSlotCount - 1);
    // The engine's consistency check must report nothing after all the sheets are parsed.
    EXPECT_EQ(css_test::check_engine(e), "");
    // A few pairs the layout was made for.
    for (const auto& pair : {std::pair{41u, kind::Rect}, {56u, kind::BackgroundPosition}, {75u, kind::NumberPair},
                             {65u, kind::Text}, {52u, kind::Transparent}, {77u, kind::Invert}, {57u, kind::List}})
        EXPECT_TRUE(written.count(pair)) << pair.first << " " << pair.second;
}

TEST(CssValues, KeywordAndColourTables) {
    // Keyword lookup ignores case: "red" and "RED" give the same index.
    EXPECT_EQ(values::find_keyword("red"), 162u);
    EXPECT_EQ(values::find_keyword("RED"), 162u);
    EXPECT_EQ(values::find_keyword("above"), 1u);
    EXPECT_EQ(values::find_keyword("yellow"), 250u);
    EXPECT_EQ(values::find_keyword("activeborder"), values::keyword("ActiveBorder"));
    // 0 means not a keyword: "orange" is missing from the keyword table, yet it is found as a
    // colour name below.
    EXPECT_EQ(values::find_keyword("orange"), 0u);
    // The colour names must be sorted by their case-folded names.
    EXPECT_TRUE(css::sorted_folded(values::COLOUR_NAMES, [](const values::NamedColour& c) { return c.name; }));
    EXPECT_EQ(values::find_colour("Orange"), (values::Rgb{0xff, 0xa5, 0x00}));
    EXPECT_EQ(values::find_colour("grey"), values::find_colour("gray"));
    // "activeborder" is a keyword but not a named colour, and the keyword Window has no colour
    // either.
    EXPECT_EQ(values::find_colour("activeborder"), std::nullopt);
    EXPECT_EQ(values::keyword_colour(values::keyword("teal")), (values::Rgb{0x00, 0x80, 0x80}));
    EXPECT_EQ(values::keyword_colour(values::keyword("Window")), std::nullopt);
    // Hex colours need a leading '#' and three or six hex digits in either case; each short-form
    // digit is doubled, so "#0f8" gives 00 ff 88. Four digits, a non-hex digit or a missing '#'
    // all give nullopt.
    EXPECT_EQ(values::colour_string("#0f8"), (values::Rgb{0x00, 0xff, 0x88}));
    EXPECT_EQ(values::colour_string("#00FF88"), (values::Rgb{0x00, 0xff, 0x88}));
    EXPECT_EQ(values::colour_string("#0f8f"), std::nullopt);
    EXPECT_EQ(values::colour_string("#0g8"), std::nullopt);
    EXPECT_EQ(values::colour_string("0f8"), std::nullopt);
}

}  // namespace

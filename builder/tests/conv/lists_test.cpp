// List markers: numbers in their three forms, counters through start and
// value attributes and nested lists, bullets as breaks, outside and inside
// markers, and the refusal of a marker image; pages converted alone.
#include "conv/html_page.h"
#include "conv/lists.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

namespace cb = css::builder;

// Zero gives "0" in roman but "a" in letters. Roman numbers from 4000 up all read "mmmm". Letters
// count as a = 1 to z = 26, then aa: 28 is 26 + 2, so "ab", and 703 is "aaa". The largest 32-bit
// value still gives seven letters.
TEST(ListMarkers, NumberTexts) {
    const struct {
        std::uint32_t n;
        const char* roman;
        const char* letters;
    } cases[] = {
        {0, "0", "a"},          {1, "i", "a"},           {4, "iv", "d"},       {9, "ix", "i"},
        {26, "xxvi", "z"},      {27, "xxvii", "aa"},     {28, "xxviii", "ab"}, {52, "lii", "az"},
        {53, "liii", "ba"},     {702, "dccii", "zz"},    {703, "dcciii", "aaa"},
        {1999, "mcmxcix", "bxw"}, {3999, "mmmcmxcix", "ewu"}, {4000, "mmmm", "ewv"}, {12345, "mmmm", "rfu"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(conv::lists::roman_text(c.n, false), c.roman) << c.n;
        EXPECT_EQ(conv::lists::letters_text(c.n, false), c.letters) << c.n;
    }
    EXPECT_EQ(conv::lists::roman_text(1999, true), "MCMXCIX");
    EXPECT_EQ(conv::lists::letters_text(28, true), "AB");
    EXPECT_EQ(conv::lists::letters_text(0xFFFFFFFFu, true), "MWLQKWU");
}

// Keeps the converter even when the conversion fails, so its page text and breaks can be read.
struct Page {
    conv::Result<void> outcome;
    cb::Converter converter;
    std::string text() const { return {converter.page_text.begin(), converter.page_text.end()}; }
    // The break values recorded, in order.
    std::vector<std::uint32_t> breaks() const {
        std::vector<std::uint32_t> v;
        for (const cb::BreakEntry& b : converter.breaks) v.push_back(b.value);
        return v;
    }
};

// Each call uses a fresh engine, state and converter, so counters never carry from one case to the
// next. The page URL must be registered as a name before conversion.
Page convert(const std::string& html) {
    Page p;
    const std::string url = "file:///tmp/qr-none/lists.html";
    css::engine::StyleEngine engine;
    dom::WalkState state;
    conv::HtmlPages pages;
    conv::HtmlPageContext context;
    EXPECT_EQ(p.converter.add_name(url, cb::NameEntry{}).status, 0);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(html.data()), html.size());
    p.outcome = conv::convert_html_page(state, p.converter, engine, pages, context, {bytes, url, 0, nullptr});
    return p;
}

// Puts markers inline with the item text; without it, markers are outside and framed by breaks, as
// OutsideAndInside shows.
constexpr const char* kInside = "<style>li { list-style-position: inside }</style>";

// A start or value of 0 counts from 1 again. A nested list keeps its own count. Roman caps at MMMM
// here too, and decimal-leading-zero writes no zero.
TEST(ListMarkers, Counters) {
    const struct {
        std::string body;
        std::string text;
    } cases[] = {
        {"<ol start=5><li>a<li>b</ol>", "5. a\n6. b"},
        {"<ol start=0><li>a<li>b</ol>", "1. a\n2. b"},
        {"<ol start=x start=3 start=y><li>a</ol>", "3. a"},  // the last readable one
        {"<ol><li>a<li value=10>b<li>c<li value=0>d</ol>", "1. a\n10. b\n11. c\n1. d"},
        {"<ol><li>a<li>b<ol><li>x<li>y</ol><li>c</ol>", "1. a\n2. b\n1. x\n2. y\n3. c"},
        {"<ol><li>a<ol><li>x<li>y<li>z</ol><li>b</ol>", "1. a\n1. x\n2. y\n3. z\n2. b"},  // the outer count comes back
        {"<ol start=7><li>a<ol start=2><li>x</ol><li>b</ol>", "7. a\n2. x\n8. b"},
        {"<li style='list-style-type: decimal'>a<li style='list-style-type: decimal'>b", "1. a\n2. b"},  // no list: the page's counter
        {"<ol style='list-style-type: upper-roman'><li value=4>a<li value=4000>b<li value=12345>c</ol>",
         "IV. a\nMMMM. b\nMMMM. c"},
        {"<ol style='list-style-type: upper-alpha'><li value=28>a</ol>", "AB. a"},
        {"<ol style='list-style-type: lower-alpha'><li>a</ol>", "a. a"},
        {"<ol style='list-style-type: decimal-leading-zero'><li value=3>a</ol>", "3. a"},
        {"<ul style='list-style-type: none'><li>a<li>b</ul>", "a\nb"},
    };
    for (const auto& c : cases) {
        const Page p = convert(std::string(kInside) + c.body);
        ASSERT_TRUE(p.outcome) << c.body;
        std::string text = p.text();
        while (!text.empty() && text.front() == '\n') text.erase(text.begin());
        while (!text.empty() && text.back() == '\n') text.pop_back();
        EXPECT_EQ(text, c.text) << c.body;
    }
}

// Bullet types write a break with a per-type value instead of text; lower-greek and hebrew give
// the same value as disc.
TEST(ListMarkers, BulletsAreBreaks) {
    const struct {
        std::string type;
        std::uint32_t value;
    } cases[] = {{"disc", 3}, {"circle", 4}, {"square", 5}, {"lower-greek", 3}, {"hebrew", 3}};
    for (const auto& c : cases) {
        const Page p = convert(std::string(kInside) + "<ul style='list-style-type: " + c.type + "'><li>a</ul>");
        ASSERT_TRUE(p.outcome) << c.type;
        const auto b = p.breaks();
        ASSERT_FALSE(b.empty()) << c.type;
        EXPECT_EQ(std::count(b.begin(), b.end(), c.value), 1) << c.type;
        // The break's line feed is in the text where the break says.
        const cb::BreakEntry& e = *std::find_if(p.converter.breaks.begin(), p.converter.breaks.end(),
                                                [&](const cb::BreakEntry& x) { return x.value == c.value; });
        // The break's position indexes the page text's bytes.
        EXPECT_EQ(p.converter.page_text.at(e.position), '\n') << c.type;
    }
}

TEST(ListMarkers, OutsideAndInside) {
    // Outside: a break of value 1, the marker, a break of value 2.
    const Page outside = convert("<ol style='list-style-position: outside'><li value=3>x</ol>");
    ASSERT_TRUE(outside.outcome);
    // The marker stands on its own line between the line feeds of its two breaks.
    EXPECT_NE(outside.text().find("\n3.\nx"), std::string::npos) << outside.text();
    const auto b = outside.breaks();
    const auto one = std::find(b.begin(), b.end(), 1u);
    ASSERT_NE(one, b.end());
    ASSERT_NE(one + 1, b.end());
    // The break of value 2 follows the one of value 1 directly.
    EXPECT_EQ(*(one + 1), 2u);
    // Inside: the number, a full stop and a space that white space after it swallows.
    const Page inside = convert(std::string(kInside) + "<ol><li value=3>   x</ol>");
    ASSERT_TRUE(inside.outcome);
    EXPECT_NE(inside.text().find("3. x"), std::string::npos) << inside.text();
    EXPECT_EQ(std::count(inside.breaks().begin(), inside.breaks().end(), 1u), 0);
}

// A marker image given through either property refuses the whole page with the list-image text.
TEST(ListMarkers, MarkerImageRefusesThePage) {
    for (const std::string style : {"list-style-image: url(dot.gif)", "list-style: none url(dot.gif)"}) {
        const Page p = convert("<ul><li style='" + style + "'>a</ul>");
        ASSERT_FALSE(p.outcome) << style;
        ASSERT_TRUE(p.outcome.error().is_refusal());
        EXPECT_EQ(p.outcome.error().refusal().text, conv::lists::kTextListImage);
    }
}

}  // namespace

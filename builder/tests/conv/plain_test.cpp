// Text files as pages: the character set chosen for them, their titles, the
// line, tab and NUL rules, and what the page leaves in the Converter.
#include "conv/plain.h"

#include "conv/out/context.h"
#include "css/builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace css::builder;
using conv::plain::convert_plain_page;
using conv::plain::looks_utf8;
using conv::plain::normalize_charset;
using conv::plain::title_of;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::string as_string(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

std::string said(const conv::Failure& f) {
    return f.is_status() ? "status " + std::to_string(f.status_code()) : f.refusal().label + ": " + f.refusal().text;
}

std::string title_text(std::string_view url) {
    std::string out;
    for (const std::uint16_t u : title_of(url)) out.push_back(static_cast<char>(u));
    return out;
}

// One conversion context with the page's URL registered, as the driver leaves it.
struct PlainPage {
    std::unique_ptr<conv::out::ConversionContext> context = conv::out::open_context({});
    std::string url = "file:///C:/d/notes.txt";

    PlainPage() { context->converter.flags_a |= kFirstPageChoosesCharset; }

    conv::Result<std::uint32_t> convert(std::string_view text, std::uint32_t charset) {
        Converter& c = context->converter;
        NameEntry entry;
        entry.source = 0;
        const auto index = c.add_name(url, entry).index.value_or(kNone);
        return convert_plain_page(*context, bytes_of(text), conv::out::PageEntry{url, index, 0, 0}, charset);
    }
    Converter& converter() { return context->converter; }
    std::string text() const { return as_string(context->converter.page_text); }
};

TEST(PlainText, LooksUtf8) {
    const std::string high_at_63 = std::string(63, 'a') + "\xC3\xA9";
    const std::string high_at_64 = std::string(64, 'a') + "\xC3\xA9";
    const std::string bad_at_200 = std::string(200, 'a') + "\xC3\xA9" + std::string(100, 'b') + "\xE9";
    const struct {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", false},
        {"plain ASCII\r\n", false},
        {"caf\xC3\xA9", true},
        {"caf\xE9", false},           // one windows-1252 letter
        {"\xE9", false},
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xF0\x9F\x98\x80", true},   // U+1F600
        {"\xE4\xB8\x80", true},
        {"\xC3", false},              // cut short
        {high_at_63, true},
        {high_at_64, true},
        {std::string(128, 'a'), false},
        {bad_at_200, false},
    };
    for (const auto& c : cases) EXPECT_EQ(looks_utf8(bytes_of(c.bytes)), c.utf8) << c.bytes;
}

TEST(PlainText, NormalizeCharset) {
    const struct {
        std::uint32_t document, page;
        bool changed;
        std::uint32_t after;
    } cases[] = {
        {0, 106, true, 106},    {0, 4, true, 2252},     {2250, 106, false, 2250},
        {0, 0, false, 0},       {106, 0, false, 106},   {0, 2258, true, 2258},
        {0, 2259, true, 2252},  {0, 17, true, 17},      {0, 1015, true, 2252},
    };
    for (const auto& c : cases) {
        const auto change = normalize_charset(c.document, c.page);
        EXPECT_EQ(change.changed, c.changed) << c.document << " " << c.page;
        EXPECT_EQ(change.charset, c.after) << c.document << " " << c.page;
    }
}

TEST(PlainText, TitlesFromTheFileName) {
    const struct {
        std::string url, title;
    } cases[] = {
        {"file:///C:/d/notes.txt", "notes"},
        {"file:///C:/d/archive.tar.gz", "archive.tar"},
        {"file:///C:/d/page.longext", "page.longext"},
        {"file:///C:/d/page.html", "page"},    // a dot and four letters: five bytes
        {"file:///C:/dir/README", "README"},
        {"file:///C:/d.x/README", "README"},   // a dot before the separator is no extension
        {"file:///C:\\d\\win.log", "win"},
        {"file:///C:/d/" + std::string(40, 'n') + ".txt", std::string(32, 'n')},
        {"file:///C:/d/" + std::string(32, 'n'), std::string(32, 'n')},
        {"file:///C:/d/.txt", ""},
        {"file:///C:/d/", ""},
        {"notes.txt", "notes"},                // no separator: the name starts at the first byte
        {"/x", "/x"},                          // the first byte is never a separator
    };
    for (const auto& c : cases) EXPECT_EQ(title_text(c.url), c.title) << c.url;
}

TEST(PlainText, LineEndsTabsAndNuls) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\nb\n", "a\nb\n"},
        {"a\rb\r", "a\nb\n"},
        {"a\n\rb", "a\n\nb"},              // LF CR: two
        {std::string("a\r\0\nb", 5), "a\n\nb"},  // the NUL clears the CR
        {std::string("a\0b\0", 4), "ab"},
        {"\tx", "        x"},
        {"abc\tx", "abc     x"},
        {"abcdefgh\tx", "abcdefgh        x"},
        {"\t\tx", std::string(16, ' ') + "x"},
        {"abcdefg\t", "abcdefg "},
        {"ab\r\n\tx", "ab\n        x"},     // a line end starts the column again
        {std::string("ab\0\tx", 5), "ab      x"},  // a dropped NUL takes no column
        {"", ""},
    };
    for (const auto& c : cases) {
        PlainPage page;
        const auto r = page.convert(c.in, 0);
        ASSERT_TRUE(r) << said(r.error());
        EXPECT_EQ(*r, 0u);
        EXPECT_EQ(page.text(), c.out) << testing::PrintToString(c.in);
        // The same text as UTF-8 (an accent at its end makes it so) follows the same rules.
        PlainPage wide;
        const auto w = wide.convert(c.in + "\xC3\xA9", conv::plain::kUtf8);
        ASSERT_TRUE(w) << said(w.error());
        EXPECT_EQ(*w, conv::plain::kUtf8);
        const std::string expected = c.out + "\xC3\xA9";
        EXPECT_EQ(wide.text(), expected) << testing::PrintToString(c.in);
    }
}

// The column counts bytes of 8-bit text and UTF-16 units of UTF-8 text.
TEST(PlainText, TabColumnsCountUnits) {
    const struct {
        std::string in;
        std::uint32_t charset;
        std::string out;
    } cases[] = {
        {"\xE9\tx", 0, "\xE9       x"},
        {"\xC3\xA9\tx", 106, "\xC3\xA9       x"},                  // one unit, two bytes
        {"\xE4\xB8\x80\tx", 106, "\xE4\xB8\x80       x"},          // one unit, three bytes
        {"\xF0\x9F\x98\x80\tx", 106, "\xF0\x9F\x98\x80      x"},  // a pair: two units
    };
    for (const auto& c : cases) {
        PlainPage page;
        ASSERT_TRUE(page.convert(c.in, c.charset));
        EXPECT_EQ(page.text(), c.out) << testing::PrintToString(c.in);
    }
}

TEST(PlainText, EightBitPageInTheConverter) {
    PlainPage page;
    ASSERT_TRUE(page.convert("caf\xE9 \x80\x81\x92", 0));
    Converter& c = page.converter();
    // Bytes are U+0000-U+00FF written in windows-1252: 0x80-0x9F other than five become "?".
    EXPECT_EQ(c.charset, 2252u);
    EXPECT_EQ(page.text(), "caf\xE9 ?\x81?");
    // The file name as the title: a count, then the units.
    EXPECT_EQ(c.page_title, 0u);
    const std::vector<std::uint8_t> title = {5, 0, 'n', 0, 'o', 0, 't', 0, 'e', 0, 's', 0};
    EXPECT_EQ(c.title_stream, title);
    // One block at depth 0 around the whole text, the depth back where it was.
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0], (BlockRecord{-1, 0, 8, 0, 0, 0}));
    EXPECT_EQ(c.block_depth, 0u);
    // One style level, popped again: the default records, nothing new interned.
    EXPECT_TRUE(c.style_stack.empty());
    EXPECT_EQ(c.text_styles.size(), 1u);
    EXPECT_EQ(c.block_styles.size(), 1u);
    EXPECT_EQ(c.page.open_page, 0u);
}

TEST(PlainText, Utf8PageHasNoTitle) {
    PlainPage page;
    ASSERT_TRUE(page.convert("\xE4\xB8\x80\xE4\xBA\x8C \xF0\x9F\x98\x80", conv::plain::kUtf8));
    EXPECT_EQ(page.converter().charset, 106u);
    EXPECT_EQ(page.text(), "\xE4\xB8\x80\xE4\xBA\x8C \xF0\x9F\x98\x80");
    EXPECT_EQ(page.converter().page_title, kNone);
    EXPECT_TRUE(page.converter().title_stream.empty());
}

TEST(PlainText, EmptyFileIsAnEmptyBlockWithATitle) {
    // An empty file is 8-bit text even when UTF-8 was asked for.
    PlainPage page;
    const auto r = page.convert("", conv::plain::kUtf8);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 0u);
    const Converter& c = page.converter();
    EXPECT_TRUE(c.page_text.empty());
    ASSERT_EQ(c.blocks.size(), 1u);
    EXPECT_EQ(c.blocks[0].start, 0u);
    EXPECT_EQ(c.blocks[0].end, 0u);
    EXPECT_EQ(c.page_title, 0u);
}

// The encoder takes 511 units at a time; a pair's halves never go to it apart.
TEST(PlainText, SurrogatePairsAcrossTheEncoderRuns) {
    for (std::size_t k = 500; k <= 1030; k = k == 515 ? 1015 : k + 1) {
        const std::string in = std::string(k, 'a') + "\xF0\x9F\x98\x80" + "b\xF0\x9F\x98\x80";
        PlainPage page;
        ASSERT_TRUE(page.convert(in, conv::plain::kUtf8));
        EXPECT_EQ(page.text(), in) << k;
    }
    // The same through the 16-bit entry, in UTF-8 and in windows-1252.
    for (std::size_t k = 505; k <= 515; ++k) {
        std::vector<std::uint16_t> units(k, 'a');
        units.push_back(0xD83D);
        units.push_back(0xDE00);
        for (const std::uint32_t charset : {106u, 2252u}) {
            auto context = conv::out::open_context({});
            context->converter.charset = charset;
            ASSERT_TRUE(conv::plain::page_text(*context, units));
            const std::string tail = charset == 106 ? "\xF0\x9F\x98\x80" : "?";
            EXPECT_EQ(as_string(context->converter.page_text), std::string(k, 'a') + tail) << k << " " << charset;
        }
    }
}

TEST(PlainText, Failures) {
    {
        PlainPage page;
        page.url = "http://host/notes.txt";
        const auto r = page.convert("text", 0);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is_refusal());
        EXPECT_EQ(r.error().refusal().text, "a page name other than a file URL");
    }
    {
        // A page the table does not hold.
        PlainPage page;
        const auto r = convert_plain_page(*page.context, bytes_of("text"),
                                          conv::out::PageEntry{"file:///C:/d/other.txt", 0, 0, 0}, 0);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), conv::Failure::status(STATUS_PAGE_UNKNOWN));
    }
    {
        // A document character set without an encoder: the builder's unestablished case.
        PlainPage page;
        page.converter().charset = 17;
        const auto r = page.convert("text", 0);
        ASSERT_FALSE(r);
        ASSERT_TRUE(r.error().is_refusal());
        EXPECT_EQ(r.error().refusal().text,
                  "a builder slot met a case whose code is not established (css/builder)");
    }
    {
        // A 16-bit text ending in half a pair has no windows-1252 form.
        auto context = conv::out::open_context({});
        context->converter.charset = 2252;
        const std::vector<std::uint16_t> units = {'a', 0xD83D};
        EXPECT_FALSE(conv::plain::page_text(*context, units));
    }
}

TEST(PlainText, PageTitleItems) {
    Converter c;
    const std::vector<std::uint16_t> units = {'a', 'b', 0, 'c'};
    EXPECT_EQ(c.set_page_title(units, 5), -1);
    EXPECT_EQ(c.set_page_title(std::span(units).first(2), 0), -1);  // no unit 0 to stop at
    EXPECT_EQ(c.page_title, kNone);
    EXPECT_EQ(c.set_page_title(units, 0), 0);
    EXPECT_EQ(c.page_title, 0u);
    EXPECT_EQ(c.set_page_title(units, 4), 0);
    EXPECT_EQ(c.page_title, 6u);
    const std::vector<std::uint8_t> stream = {2, 0, 'a', 0, 'b', 0, 4, 0, 'a', 0, 'b', 0, 0, 0, 'c', 0};
    EXPECT_EQ(c.title_stream, stream);
    // A first unit 0 stores nothing and keeps the title.
    const std::vector<std::uint16_t> none = {0, 'x'};
    EXPECT_EQ(c.set_page_title(none, 0), 0);
    EXPECT_EQ(c.title_stream, stream);
    EXPECT_EQ(c.page_title, 6u);
}

}  // namespace

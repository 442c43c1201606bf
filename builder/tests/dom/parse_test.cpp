// The page parse: byte-order marks, the second pass after a declared charset, the
// refusals, and parses on two threads.
#include "html_support.h"
#include "utf8_text.h"

#include <thread>

namespace {

using namespace domtest;
using dom::HtmlError;

// Expected refusal when a page's bytes would have to be read as UTF-16: a UTF-16 mark followed by
// any content, or a declared UTF-16BE charset before the body.
const HtmlError kUtf16 =
    HtmlError::refusal("utf-16 input", "a UTF-16 byte order mark (the conversion between 16-bit orders)");
// Expected refusal when a charset declared before the body would need any conversion other than
// from UTF-8, even when a UTF-8 mark came first.
const HtmlError kOther =
    HtmlError::refusal("input charset", "a conversion other than UTF-8 to UTF-16 in the machine order");

// Builds a Content-Type meta element declaring the given charset, for callers to prefix to the
// rest of a page.
std::string meta(std::string_view charset) {
    return "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + std::string(charset) + "\">";
}

// None of these pages holds a full three-byte UTF-8 mark, so all stay on raw bytes: the empty
// page, one byte, a lone 0xFE and the first two bytes of the UTF-8 mark.
TEST(ParsePage, ShortPagesParseOnBytes) {
    for (std::string_view page : {std::string_view(""), std::string_view("x"), std::string_view("\xFE"),
                                  std::string_view("\xEF\xBB")}) {
        auto r = parse(page);
        ASSERT_TRUE(r) << testsupport::hex_of(page);
        EXPECT_EQ(r->input_charset, 0u);
        EXPECT_EQ(r->declared_charset, std::nullopt);
    }
    // A lone 0xFE is kept as a byte of body text and dumped as an escape.
    EXPECT_EQ(body_of("\xFE"), R"("\xFE")");
}

// A mark alone sets the input and declared charset to the same number, and the flags must equal
// DETECT_CHARSET exactly, with no other bit set.
TEST(ParsePage, ByteOrderMarks) {
    struct Case {
        std::string_view page;
        std::uint32_t charset;
        std::string_view body;
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF", 106, ""},
        {"\xEF\xBB\xBF\xC3\xA9\xE2\x80\x94<p>x", 106, R"("\xE9" w"\u{2014}" p("x"))"},
        {"\xFE\xFF", 1013, ""},
        {"\xFF\xFE", 1014, ""},
    };
    for (const Case& c : cases) {
        auto r = parse(c.page);
        ASSERT_TRUE(r) << testsupport::hex_of(c.page);
        EXPECT_EQ(r->input_charset, c.charset);
        EXPECT_EQ(r->declared_charset, c.charset);
        EXPECT_EQ(dump(*r, dom::HEAD_BODY), c.body);
        EXPECT_EQ(r->flags, dom::DOM_FLAG_DETECT_CHARSET);
    }
    // Explicit lengths of 4 are needed because the literals hold NUL bytes. Each is a UTF-16 mark
    // in one byte order followed by two bytes of content, and each is refused.
    for (std::string_view page : {std::string_view("\xFE\xFF\0x", 4), std::string_view("\xFF\xFEx\0", 4)}) {
        auto r = parse(page);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), kUtf16);
    }
}

// iso-8859-1 is recorded as declared charset 4, but with no body element the page is not parsed
// again, so the 0xE9 byte stays raw in the text.
TEST(ParsePage, DeclaredCharsetWithoutBodyStaysOnBytes) {
    auto r = parse(meta("iso-8859-1") + "<p>caf\xE9");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->declared_charset, 4u);
    EXPECT_EQ(r->input_charset, 0u);
    EXPECT_NE(r->flags & dom::DOM_FLAG_CHARSET_DECLARED, 0u);
    EXPECT_EQ(dump(*r, dom::HEAD_BODY), R"(p("caf\xE9"))");
}

// A UTF-8 declaration before the body starts a second pass over the decoded input, and that pass
// sets the charset numbers and flags.
TEST(ParsePage, DeclaredUtf8BeforeBodyParsesTwice) {
    auto r = parse(meta("utf-8") + "<body id=b><p>caf\xC3\xA9 \xE2\x80\x94");
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(r->input_charset, 106u);
    EXPECT_EQ(r->declared_charset, 106u);
    // Built from the decoded units: é is one character, the dash a wide one.
    EXPECT_EQ(dump(*r, dom::HEAD_BODY), R"(p("caf\xE9 " w"\u{2014}"))");
    EXPECT_EQ(r->flags & dom::DOM_FLAG_DETECT_CHARSET, 0u);
    EXPECT_NE(r->flags & dom::DOM_FLAG_CHARSET_DECLARED, 0u);
    EXPECT_NE(r->flags & dom::DOM_FLAG_HAS_ID, 0u);  // read again in the second pass
    EXPECT_EQ(r->nodes[dom::HEAD_META].child_count, 1u);  // the first tree was dropped
}

TEST(ParsePage, MarkAndDeclaration) {
    // The mark already established UTF-8: the meta declares nothing, one pass.
    auto once = parse("\xEF\xBB\xBF" + meta("utf-8") + "<body>\xC3\xA9");
    ASSERT_TRUE(once);
    EXPECT_EQ(once->input_charset, 106u);
    EXPECT_EQ(once->flags & dom::DOM_FLAG_CHARSET_DECLARED, 0u);
    EXPECT_EQ(dump(*once, dom::HEAD_BODY), R"("\xE9")");

    // Another charset declared after the mark, then UTF-8 again: parsed twice, the mark skipped.
    auto twice = parse("\xEF\xBB\xBF" + meta("iso-8859-1") + meta("utf-8") + "<body>\xC3\xA9");
    ASSERT_TRUE(twice) << twice.error().describe();
    EXPECT_EQ(twice->input_charset, 106u);
    EXPECT_NE(twice->flags & dom::DOM_FLAG_CHARSET_DECLARED, 0u);
    EXPECT_EQ(dump(*twice, dom::HEAD_BODY), R"("\xE9")");
}

// Refused even when text comes before the body element, as in the windows-1252 case. The UTF-16BE
// declaration gets the UTF-16 error rather than the general one.
TEST(ParsePage, OtherDeclaredCharsetsBeforeBodyRefused) {
    struct Case {
        std::string page;
        HtmlError error;
    };
    const Case cases[] = {
        {meta("iso-8859-1") + "<body>x", kOther},
        {meta("windows-1252") + "<p>a<body>x", kOther},
        {meta("shift_jis") + "<body>x", kOther},
        {meta("utf-16") + "<body>x", kOther},       // no mark: read as windows-1252
        {meta("UTF-16BE") + "<body>x", kUtf16},
        {"\xEF\xBB\xBF" + meta("iso-8859-1") + "<body>x", kOther},
    };
    for (const Case& c : cases) {
        auto r = parse(c.page);
        ASSERT_FALSE(r) << c.page;
        EXPECT_EQ(r.error(), c.error) << c.page;
    }
}

// Tokenizer refusals come back unchanged as the parse error, whichever pass meets them.
TEST(ParsePage, TokenizerFailuresPassThrough) {
    // In the first pass.
    auto first = parse("<!-- saved from url=(0014)about:internet --><p>x");
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), HtmlError::refusal("html comment", "a comment holding \"saved from url=\""));
    // In the second pass.
    auto second = parse(meta("utf-8") + "<body><title>x<");
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), HtmlError::refusal("html title text", "a '<' at the end of title or textarea text"));
}

// No state outside the Dom: parses on two threads give what they give one after the other.
TEST(ParseThreads, TwoThreadsEqualTwoSequentialParses) {
    // Page a declares UTF-8 and so takes the second pass; page b has no declaration. Both repeat
    // misnested b and i tags, entities and links 300 times, so each thread has real work.
    std::string a = meta("utf-8") + "<body>";
    std::string b = "<table>";
    for (int i = 0; i < 300; ++i) {
        a += "<p><b>caf\xC3\xA9 &amp; <i>" + std::to_string(i) + "</b></i><div>&#8212;</div>";
        b += "<tr><td>" + std::to_string(i) + "<td><a href=x" + std::to_string(i) + ">&lang;</a>";
    }
    // Joins the dump of every head and the tree check into one string, or returns the error text,
    // so one string comparison covers both success and failure.
    auto dump_all = [](std::string_view page) {
        auto r = dom::parse_html_page(bytes(page));
        if (!r) return "error: " + r.error().describe();
        std::string out;
        for (std::uint32_t h = 0; h < dom::HEAD_COUNT; ++h) out += dump(*r, h) + "\n";
        return out + check_tree(*r);
    };
    const std::string seq_a = dump_all(a), seq_b = dump_all(b);
    std::string par_a, par_b;
    // Each thread writes only its own string, and both are joined before any string is read.
    std::thread ta([&] { par_a = dump_all(a); });
    std::thread tb([&] { par_b = dump_all(b); });
    ta.join();
    tb.join();
    EXPECT_EQ(par_a, seq_a);
    EXPECT_EQ(par_b, seq_b);
    // The error text is short, so this confirms page a really parsed rather than failing the same
    // way both times.
    EXPECT_GT(seq_a.size(), 3000u);
}

}  // namespace

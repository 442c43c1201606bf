// The tokenizer: text, tags and attributes, comments, raw and title text, every
// refusal and status, and the same page read as bytes and as 16-bit units.
#include "html_support.h"

namespace {

using namespace domtest;
using dom::HtmlError;

// One row of the table test: `name` becomes the test's suffix, `page` is tokenized, and `body` is
// the dump of the body head node's children that the page must yield.
struct PageRow {
    const char* name;
    std::string_view page;
    std::string_view body;
};

class Tokenizer : public ::testing::TestWithParam<PageRow> {};

// Each row must tokenize with no error. The streamed message runs only when the expectation fails,
// so `t.error` is dereferenced only when it holds a value.
TEST_P(Tokenizer, BodyDump) {
    auto t = tokenize(GetParam().page);
    EXPECT_FALSE(t.error) << t.error->describe();
    EXPECT_EQ(dump(t.dom, dom::HEAD_BODY), GetParam().body) << GetParam().page;
}

// In each expected dump, text is a quoted string and an element is its name with [attributes] and
// (children). So "a < b" giving two strings shows the '<' ending the first run and beginning the
// second.
const PageRow kPageRows[] = {
    // A text run ends before every '<'; one that starts no tag begins the next run.
    {"LessThanBeforeBlankIsText", "a < b", R"("a " "< b")"},
    {"LessThanAtTheEndIsText", "a<", R"("a" "<")"},
    {"LessThanBeforeDigitIsText", "1<2", R"("1" "<2")"},
    {"LineEndsBecomeLineFeeds", "a\r\nb\rc\n", R"("a\nb\nc\n")"},
    {"LineBreakAfterStartTagDropped", "<p>\nx", R"(p("x"))"},
    {"OnlyOneLineBreakDropped", "<p>\n\nx", R"(p("\nx"))"},
    {"CrLfAfterStartTagDropped", "<p>\r\nx", R"(p("x"))"},
    {"LineBreakAfterUnknownTagDropped", "<foo>\nx", R"("x")"},
    {"LineBreakKeptInsidePre", "<pre>\n\nx<b>\ny</b></pre>", R"(pre("\nx" b("\ny")))"},
    {"LineBreakBeforeEndTagDropped", "<p>x\n</p>y\n<b>", R"(p("x") "y\n" b)"},
    {"PreEndTagInRawTextCounts", "<pre><xmp></pre></xmp><b>\nx", R"(pre(xmp("</pre>") b("x")))"},
    {"PreDepthBelowZeroKeepsLineBreaks", "</pre><b>\nx", R"(b("\nx"))"},
    {"SelfClosedPreDoesNotCount", "<pre/><b>\nx", R"(pre b("x"))"},
    {"CommentSkipped", "a<!-- b -->c", R"("a" "c")"},
    {"CommentEndsAfterTwoDashes", "a<!-- b -- > c --->d", R"("a" "d")"},
    {"UnclosedCommentEndsAtFirstGreaterThan", "a<!-- b > c", R"("a" " c")"},
    {"UnclosedCommentWithoutGreaterThanSwallowsAll", "a<!-- b <p c", R"("a")"},
    {"DeclarationSkipped", "<!DOCTYPE html PUBLIC \"x\">a<!->b", R"("a" "b")"},
    {"ProcessingInstructionProducesNothing", "<?xml version=1.0?>a", R"("a")"},
    {"EmptyEndTagIgnored", "a</>b", R"("a" "b")"},
    {"ReferencesInText", "a&lt;b&#x263A;c", R"("a<b" w"\u{263A}" "c")"},
    {"NulDroppedFromText", std::string_view("a\0b", 3), R"("ab")"},
    {"BareAttributeHasEmptyValue", "<td nowrap><table><tr><td nowrap>x", R"(table(tbody(tr(td[nowrap=]("x")))))"},
    {"UnquotedValueEndsAtBlankOrGreaterThan", "<a href=x.html title=t>y", R"(a[href=x.html title=t]("y"))"},
    {"SingleQuotesHoldDoubleQuote", R"(<a title='say "hi"'>y)", R"(a[title=say "hi"]("y"))"},
    {"GreaterThanAfterEqualsGivesEmptyValue", "<a title=>y", R"(a[title=]("y"))"},
    {"EndOfInputInValue", "<a title=\"abc", R"(a[title=abc])"},
    {"LineFeedsDroppedFromValuesButFirst", "<a title=\"\na\r\nb&#10;c\">y", "a[title=\nabc](\"y\")"},
    {"ReferenceLineFeedKeptFirst", "<a title=\"&#10;b\">y", "a[title=\nb](\"y\")"},
    {"NulDroppedFromValues", std::string_view("<a title=\"a\0b\">", 15), R"(a[title=ab])"},
    {"HighBytesOfValuesBecomeUtf8", "<a title=\"\xE9\">\xE9", "a[title=\xC3\xA9](\"\\xE9\")"},
    {"SelfClosedTagsEndAtOnce", "<p/>x<b/>y", R"(p "x" b "y")"},
    {"SlashInUnquotedValueIsValue", "<a href=a/>x", R"(a[href=a/]("x"))"},
    {"ValuesOfUnplacedTagsDropped", "<area href=&#x200000;><td title=&#x200000;>x", R"("x")"},
    {"LargestStoredCharacter", "<a title=&#x1FFFFF;>", "a[title=\xF7\xBF\xBF\xBF]"},
    {"XmpContentIsRaw", "<xmp><b>&amp;</b></xmp>x", R"(xmp("<b>&amp;</b>") "x")"},
    {"RawTextWithoutEndStaysOpen", "<xmp>a<b", R"(xmp("a<b"))"},
    {"PlaintextIsRawText", "<plaintext><p>x</plaintext>y", R"("<p>x" "y")"},
    {"TextareaTextGoesToCurrentNode", "<p><textarea>a &amp; <b></textarea>c", R"(p("a & <b>" "c"))"},
};

// Each instance is named after its row, so row names must stay unique and use only letters, digits
// and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Pages, Tokenizer, ::testing::ValuesIn(kPageRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Even with no input the eight head nodes exist, whether the page is read as bytes or as 16-bit
// units (width 1).
TEST(TokenizerText, EmptyInputLeavesTheHeadNodes) {
    auto t = tokenize("");
    EXPECT_FALSE(t.error);
    EXPECT_EQ(t.dom.nodes.size(), 8u);
    auto u = tokenize(units_le(u""), 1);
    EXPECT_FALSE(u.error);
    EXPECT_EQ(u.dom.nodes.size(), 8u);
}

// The 5000 letters are longer than one piece of input, yet the dump must show a single quoted
// string, so the pieces of one run are joined into one node.
TEST(TokenizerText, LongTextIsOneNodeBuiltPieceByPiece) {
    std::string text;
    // Cycles the alphabet: i = 27 gives 'a' + 1 = 'b'.
    for (int i = 0; i < 5000; ++i) text += static_cast<char>('a' + i % 26);
    auto t = tokenize("<p>" + text);
    EXPECT_EQ(dump(t.dom, dom::HEAD_BODY), "p(\"" + text + "\")");
}

// Characters below 256 go to narrow text and the rest to wide text, and each switch starts a new
// node. Here "a" is narrow, the two dashes are wide, "b" and &#65; ('A') join in one narrow node,
// and &#x2122; is wide again.
TEST(TokenizerText, WidthsAlternateNodes) {
    auto t = tokenize(units_le(u"<p>a\u2014\u2013b&#65;&#x2122;"), 1);
    EXPECT_FALSE(t.error);
    EXPECT_EQ(dump(t.dom, dom::HEAD_BODY), R"(p("a" w"\u{2014}\u{2013}" "bA" w"\u{2122}"))");
}

TEST(TokenizerText, UnitsAboveAsciiInAttributesAreUtf8) {
    // Each 16-bit unit on its own: a surrogate pair becomes two three-byte forms.
    auto t = tokenize(units_le(u"<a title=\"\u00E9\u2014\xD83D\xDE00\">"), 1);
    EXPECT_FALSE(t.error);
    // Expected bytes: U+00E9 gives C3 A9, U+2014 gives E2 80 94, and the surrogates D83D and DE00
    // give ED A0 BD and ED B8 80.
    EXPECT_EQ(dump(t.dom, dom::HEAD_BODY), "a[title=\xC3\xA9\xE2\x80\x94\xED\xA0\xBD\xED\xB8\x80]");
}

// The unknown 200-byte tag and its end tag leave nothing behind, while the a element's attribute
// name is cut to its first 128 bytes.
TEST(TokenizerText, LongNamesKeepTheirFirst128Bytes) {
    const std::string long_name(200, 'q');
    auto t = tokenize("<" + long_name + ">a<a " + long_name + "=1>b</" + long_name + ">");
    EXPECT_FALSE(t.error);
    EXPECT_EQ(dump(t.dom, dom::HEAD_BODY), "\"a\" a[" + std::string(128, 'q') + "=1](\"b\")");
}

// Raw text runs to the exact end tag: "</stylex>" stays text, and the leading "<!--" is dropped,
// as the expected dump shows.
TEST(TokenizerText, RawTextOfStyleAndScript) {
    auto t = tokenize("<style><!-- p{} <!-- x --></stylex></style><script><!--a</script id=x>");
    EXPECT_FALSE(t.error);
    EXPECT_EQ(dump(t.dom, dom::HEAD_STYLE), R"(style(" p{} <!-- x --></stylex>"))");
    // Script text has no target node, so its text is the last node made and has no parent.
    const auto& script = t.dom.nodes.back();
    EXPECT_EQ(script.parent, dom::NONE);
    EXPECT_EQ(std::get<dom::Text8>(script.payload).chars, "a");
    // An id read in an end tag inside raw text does not count.
    EXPECT_EQ(t.dom.flags & dom::DOM_FLAG_HAS_ID, 0u);
    // A "<!" that does not open a comment stays as style text.
    auto bang = tokenize("<style><!x></style>");
    EXPECT_EQ(dump(bang.dom, dom::HEAD_STYLE), R"(style("<!x>"))");
}

// Title text decodes references but, like raw text, ends only at "</title>"; the "d" after it goes
// to the body.
TEST(TokenizerText, TitleTextWithReferences) {
    auto t = tokenize("<title>a &amp; b</titlex> c</title>d");
    EXPECT_FALSE(t.error);
    EXPECT_EQ(dump(t.dom, dom::HEAD_TITLE), R"(title("a & b</titlex> c"))");
    EXPECT_EQ(dump(t.dom, dom::HEAD_BODY), R"("d")");
}

// The id flag is set by an id attribute in a start tag, by an upper-case one in an end tag, and by
// a bare one on an unknown tag. Names that merely contain "id" leave it clear.
TEST(TokenizerText, IdAttributeFlagged) {
    for (std::string_view page : {"<p id=x>", "</p ID=x>", "<foo id>"}) {
        EXPECT_NE(tokenize(page).dom.flags & dom::DOM_FLAG_HAS_ID, 0u) << page;
    }
    EXPECT_EQ(tokenize("<p idx=1 data-id=2>").dom.flags & dom::DOM_FLAG_HAS_ID, 0u);
}

// ---- comments probed for the address of a saved page ------------------------------------------

TEST(TokenizerComments, SavedPageAddressRefused) {
    // Every probed comment must raise this refusal, compared as a whole value.
    const auto refusal = HtmlError::refusal("html comment", "a comment holding \"saved from url=\"");
    EXPECT_EQ(tokenize("<!-- saved from url=(0022)http://example.com/ -->x").error, refusal);
    EXPECT_EQ(tokenize("<!-- Saved From URL=(0022) -->").error, refusal);
    EXPECT_EQ(tokenize("<!--saved from url=").error, refusal);  // unclosed, no '>'
    // The phrase must fit in the first 512 bytes of the comment and before its end.
    for (std::size_t at : {0, 496, 497, 498, 600}) {
        // The 15-byte phrase follows `at` blanks, so it ends at byte at + 15 of the comment: 497 +
        // 15 = 512 still fits, while 498 + 15 = 513 does not.
        const std::string page = "<!--" + std::string(at, ' ') + "saved from url=x -->";
        EXPECT_EQ(tokenize(page).error.has_value(), at <= 497) << at;
    }
    EXPECT_FALSE(tokenize("<!-- saved from url -->").error);
    EXPECT_FALSE(tokenize("<!-- a > saved from url= -->").error);  // past the first '>'
    EXPECT_FALSE(tokenize("<!- saved from url= ->").error);         // a declaration
    // Read as 16-bit units, the same comment raises nothing, so the probe applies only to byte
    // input.
    EXPECT_FALSE(tokenize(units_le("<!-- saved from url= -->"), 1).error);
}

// ---- refusals and statuses -------------------------------------------------------------------

TEST(TokenizerFailures, EveryRefusalWithItsText) {
    // Each page must fail with exactly the refusal paired with it.
    struct Case {
        std::string_view page;
        HtmlError error;
    };
    const auto raw = HtmlError::refusal("html raw text", "a '<' at the end of raw text");
    const auto title = HtmlError::refusal("html title text", "a '<' at the end of title or textarea text");
    const auto huge = HtmlError::refusal("html attribute value", "an attribute value character of 0x200000 or more");
    // The cases are a '<' as the last character of script, style, xmp, title or textarea text, and
    // attribute references of 0x200000 and above. These include a decimal 4294967295 and a hex
    // reference with no closing semicolon.
    const Case cases[] = {
        {"<script>x<", raw},       {"<style><", raw},          {"<xmp>a <", raw},
        {"<title>x<", title},      {"<textarea><", title},     {"<a title=\"&#x200000;\">", huge},
        {"<a title=&#4294967295;>", huge}, {"<a data-x=&#x7FFFFFFF>", huge},
    };
    // ASSERT_TRUE ends the test at the first page that raises nothing, before *t.error would be
    // read.
    for (const Case& c : cases) {
        auto t = tokenize(c.page);
        ASSERT_TRUE(t.error) << c.page;
        EXPECT_EQ(*t.error, c.error) << c.page;
    }
    // The same endings a character later are fine.
    for (std::string_view page : {"<script>x< ", "<title><x", "<a title=\"&#x1FFFFF;\">"}) {
        EXPECT_FALSE(tokenize(page).error) << page;
    }
}

// With charset detection on, a meta that declares a charset followed by a body tag stops the
// tokenizer with the restart status. What was built before the body tag is kept.
TEST(TokenizerFailures, CharsetRestartAtBody) {
    const std::string_view page = R"(<meta http-equiv="Content-Type" content="text/html; charset=utf-8"><p>x<body>y)";
    auto t = tokenize(bytes(page), 0, dom::DOM_FLAG_DETECT_CHARSET);
    EXPECT_EQ(t.error, HtmlError::status(dom::STATUS_CHARSET_RESTART));
    EXPECT_EQ(dump(t.dom, dom::HEAD_BODY), R"(p("x"))");  // kept up to the stop
    EXPECT_FALSE(tokenize(bytes(page), 0, 0).error);    // the bookmark-file path never stops
}

// ---- bytes and 16-bit units ----------------------------------------------------------------

bool same_tree(const dom::Dom& a, const dom::Dom& b) {
    // Flags and per-head element counts must match before the nodes are compared index by index.
    // So both trees need the same node order, not just the same shape.
    if (a.nodes.size() != b.nodes.size() || a.flags != b.flags || a.element_counts != b.element_counts) return false;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const dom::DomNode &x = a.nodes[i], &y = b.nodes[i];
        // Payloads and all six link fields are compared; the dump is left to the failure message.
        if (!(x.payload == y.payload) || x.parent != y.parent || x.first_child != y.first_child ||
            x.last_child != y.last_child || x.child_count != y.child_count || x.prev_sibling != y.prev_sibling ||
            x.next_sibling != y.next_sibling) {
            return false;
        }
    }
    return true;
}

// The page is all ASCII and mixes a doctype, head parts, raw and title text, references, nested
// tables, lists, pre, a form, a map and xmp. Width must be the only difference between the two
// reads.
TEST(TokenizerWidths, AsciiPageGivesTheSameTreeFromBytesAndUnits) {
    const std::string page =
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\">\r\n<html><head><title>T &amp; t</title>\r\n"
        "<style type=\"text/css\"><!-- p { color: red } --></style><script>if (a<b) f();</script>\n"
        "<meta http-equiv=\"Content-Type\" content=\"text/html\"></head>\n"
        "<body bgcolor=white><h1 id=top>Head&eacute;</h1><p>one<p>two &copy; &#8212; &#x41;<b>b<i>bi</b>i</i>\n"
        "<table border=1><caption>c</caption><tr><th>h<td>d<td><table><tr><td>in</table></table>\n"
        "<ul><li>a<li>b</ul><pre>\n  pre\n</pre><a href=\"x.html#y\" title='&lt;q&gt;'>link</a><!-- note -->\n"
        "<form><select><option>1<option selected>2</select><textarea>t &amp; t</textarea></form>\n"
        "<map name=m><area href=a></map><img src=i.png alt=\"\"><xmp><b></xmp></body></html>\n";
    // Both reads use charset detection; the meta here names no charset, and the test expects
    // neither read to stop.
    auto from_bytes = tokenize(bytes(page), 0, dom::DOM_FLAG_DETECT_CHARSET);
    auto from_units = tokenize(units_le(page), 1, dom::DOM_FLAG_DETECT_CHARSET);
    ASSERT_FALSE(from_bytes.error);
    ASSERT_FALSE(from_units.error);
    // A floor on the node count, so a truncated tree cannot pass by matching another truncated
    // one.
    EXPECT_GT(from_bytes.dom.nodes.size(), 60u);
    // On a mismatch, both body dumps are printed for comparison.
    EXPECT_TRUE(same_tree(from_bytes.dom, from_units.dom)) << dump(from_bytes.dom, dom::HEAD_BODY) << "\n"
                                                           << dump(from_units.dom, dom::HEAD_BODY);
}

// Three bytes hold one and a half 16-bit units; the trailing half unit 'c' must yield nothing.
TEST(TokenizerWidths, OddByteOfUnitsIgnored) {
    std::vector<std::uint8_t> in = units_le("ab");
    in.push_back('c');
    auto t = tokenize(in, 1);
    EXPECT_EQ(dump(t.dom, dom::HEAD_BODY), R"("ab")");
}

}  // namespace

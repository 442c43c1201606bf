// The document tree and its building: pages against the dump of their body (or
// head node), the tree operations on their own, and the node bound.
#include "html_support.h"

#include <string>

namespace {

using namespace domtest;
using dom::Dom;
using dom::NONE;

// A named page and the dump expected of its body; the name becomes the test's name.
struct TreeRow {
    const char* name;
    std::string_view page;
    std::string_view body;
};

// Parameterized over kTreeRows; each row runs as its own test.
class TreeBuilding : public ::testing::TestWithParam<TreeRow> {};

// Compares the body dump with the row's expectation and prints the page when they differ.
TEST_P(TreeBuilding, BodyDump) {
    const TreeRow& row = GetParam();
    EXPECT_EQ(body_of(row.page), row.body) << row.page;
}

// In the dump, an element is its name, then its attributes in brackets, then its children in
// parentheses. Text is quoted, and siblings are separated by blanks. For example, "<p>one<p>two"
// gives two sibling p elements, each holding one text node.
const TreeRow kTreeRows[] = {
    {"ParagraphClosesParagraph", "<p>one<p>two", R"(p("one") p("two"))"},
    {"MisnestedInlinesAreCopied", "<b>1<i>2</b>3</i>", R"(b("1") i(b("2") "3"))"},
    {"BlockInsideInlineKeepsFormattingByCopies", "<b><p>x</b>y", R"(b p(b("x") "y"))"},
    {"ClosedBlockReopensItsInlines", "<p><b>x<p>y", R"(p(b("x")) b(p("y")))"},
    {"InlineChainReopenedInOrder", "<p><b><i>x<p>y", R"(p(b(i("x"))) b(i(p("y"))))"},
    {"CellWithoutTableMakesNoNode", "<td>x", R"("x")"},
    {"ImpliedRowGroupAndContextAfterTable", "<table><tr><td>x</table>after",
     R"(table(tbody(tr(td("x")))) "after")"},
    {"TableInCellPushesOuterTable", "<table><tr><td>a<table><tr><td>b</table>c</td><td>d</table>",
     R"(table(tbody(tr(td("a" table(tbody(tr(td("b")))) "c") td("d")))))"},
    {"TableInRowDropsOuterTable", "<table><tr><table><tr><td>x</table><td>y",
     R"(table(tbody(tr)) table(tbody(tr(td("x")))) "y")"},
    {"TextAfterHrIsItsSibling", "<hr>text", R"(hr "text")"},
    {"HrClosesParagraph", "<p>a<hr>b", R"(p("a") hr "b")"},
    {"TextBeforeFirstRowGoesBeforeTable", "<div><table>x<tr><td>y</table>",
     R"(div(table(tbody(tr(td("y")))) "x"))"},
    {"SecondLinkClosesFirst", "<a href=1>x<a href=2>y", R"(a[href=1]("x") a[href=2]("y"))"},
    {"HeadingClosesHeading", "<h1>a<h2>b", R"(h1("a") h2("b"))"},
    {"ParagraphStaysInHeading", "<h1>a<p>b", R"(h1("a" p("b")))"},
    {"DivClosesParagraph", "<p>a<div>b", R"(p("a") div("b"))"},
    {"ParagraphStaysInAddress", "<address>a<p>b", R"(address("a" p("b")))"},
    {"ListItemsCloseEachOther", "<ul><li>a<li>b</ul>c", R"(ul(li("a") li("b")) "c")"},
    {"DefinitionTermsCloseEachOther", "<dl><dt>a<dd>b<dt>c</dl>", R"(dl(dt("a") dd("b") dt("c")))"},
    {"OptionsCloseEachOther", "<select><option>a<option>b</select>c", R"(select(option("a") option("b")) "c")"},
    {"CaptionThenImpliedBody", "<table><caption>c</caption><tr><td>x</table>",
     R"(table(caption("c") tbody(tr(td("x")))))"},
    {"ColumnsInAndOutOfGroups", "<table><colgroup><col><col></colgroup><col><tr><td>x</table>",
     R"(table(colgroup(col col) col tbody(tr(td("x")))))"},
    {"RowGroupsEndByTheirOwnTag", "<table><thead><tr><th>h</thead><tbody><tr><td>d</table>",
     R"(table(thead(tr(th("h"))) tbody(tr(td("d")))))"},
    {"CellsAndRowsCloseEachOther", "<table><tr><td>1<td>2<tr><td>3</table>",
     R"(table(tbody(tr(td("1") td("2")) tr(td("3")))))"},
    {"TableClosesParagraph", "<p>a<table><tr><td>x</table>b", R"(p("a") table(tbody(tr(td("x")))) "b")"},
    {"TableInCaptionLeavesCaption", "<table><caption>c<table><tr><td>x</table>y",
     R"(table(caption("c")) table(tbody(tr(td("x")))) "y")"},
    {"StrayTableEndTagsIgnored", "</td></tr></tbody></caption></table>x", R"("x")"},
    {"UnknownTagsDropped", "<foo bar=1>x</foo><html><head></head><body>y", R"("x" "y")"},
    {"CommentElementKeepsTextOut", "<comment>hidden</comment>shown", R"("shown")"},
    {"NoframesKeepsTextOutButNotElements", "<noframes><p>x</noframes>y", R"(p("y"))"},
    {"ScriptNeverReachesTree", "a<script>var x = 1;</script>b", R"("a" "b")"},
    {"ImagesAndBreaksHoldNothing", "a<br>b<img src=x>c", R"("a" br "b" img[src=x] "c")"},
    {"InlineEndWithoutStartIgnored", "x</b>y", R"("x" "y")"},
    {"InlineCloseStopsAtTable", "<b><table><tr><td>x</b>y</table>z", R"(b(table(tbody(tr(td("x" "y")))) "z"))"},
    {"PreformattedBlock", "<pre>\n a\n</pre>", R"(pre(" a"))"},
};

// The generator uses each row's name as the test name, so the names must be unique and made of
// letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Pages, TreeBuilding, ::testing::ValuesIn(kTreeRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- head nodes ----------------------------------------------------------------------

TEST(TreeHead, HeadElementsHangUnderTheirHeadNodes) {
    // The page puts every kind of head element before the body; the second area, after its map has
    // closed, shows up in none of the dumps below.
    auto r = parse(
        "<title>T &amp; U</title><link rel=stylesheet href=a.css><meta name=x content=y><base href=b/>"
        "<style>p {}</style><map name=m><area href=h></map><area href=lost><body bgcolor=red>x");
    ASSERT_TRUE(r);
    const Dom& d = *r;
    EXPECT_EQ(dump(d, dom::HEAD_TITLE), R"(title("T & U"))");
    EXPECT_EQ(dump(d, dom::HEAD_LINK), "link[rel=stylesheet href=a.css]");
    EXPECT_EQ(dump(d, dom::HEAD_META), "meta[name=x content=y]");
    EXPECT_EQ(dump(d, dom::HEAD_BASE), "base[href=b/]");  // "/" ends an unquoted value only at a blank or ">"
    EXPECT_EQ(dump(d, dom::HEAD_STYLE), R"(style("p {}"))");
    EXPECT_EQ(dump(d, dom::HEAD_MAP), "map[name=m](area[href=h])");
    EXPECT_EQ(dump(d, dom::HEAD_BODY), R"("x")");
    // body's attributes go to the body head node.
    EXPECT_EQ(d.attribute_value(dom::HEAD_BODY, "bgcolor"), "red");
    // One count per head node, in head-node order; two head nodes receive no counted element from
    // this page.
    const std::array<std::uint32_t, 8> counts{1, 1, 1, 1, 1, 1, 0, 0};
    EXPECT_EQ(d.element_counts, counts);
}

TEST(TreeHead, FramesetsNest) {
    // The trailing frame after the outer frameset has closed appears nowhere in the dump, and
    // open_frameset is back to NONE once the last frameset has ended.
    auto r = parse("<frameset><frame src=a><frameset><frame src=b></frameset><frame src=c></frameset><frame>");
    ASSERT_TRUE(r);
    EXPECT_EQ(dump(*r, dom::HEAD_FRAMESET), "frameset(frame[src=a] frameset(frame[src=b]) frame[src=c])");
    EXPECT_EQ(r->element_counts[dom::HEAD_FRAMESET], 2u);
    EXPECT_EQ(r->open_frameset, NONE);
}

// Drives the Dom directly, with no tokenizer; capture.target is the node that receives the title's
// text while a capture is active.
TEST(TreeHead, SecondTitleWhileOneIsCapturedIsIgnored) {
    Dom d;
    ASSERT_TRUE(d.start_tag(dom::kind::title));
    const std::uint32_t first = d.capture.target;
    ASSERT_TRUE(d.add_text8("one"));
    ASSERT_TRUE(d.start_tag(dom::kind::title));
    EXPECT_EQ(d.capture.target, first);
    // Only the first title hangs under the title head node, and only it is counted.
    EXPECT_EQ(d.nodes[dom::HEAD_TITLE].child_count, 1u);
    EXPECT_EQ(d.element_counts[dom::HEAD_TITLE], 1u);
    ASSERT_TRUE(d.end_tag(dom::kind::title));
    EXPECT_FALSE(d.capture.active);
}

// A fresh tree holds exactly eight head nodes, so node 8 is the script's text: it has no parent,
// and the "<" inside it stays text instead of opening a tag.
TEST(TreeHead, ScriptTextGoesToDetachedNodes) {
    auto r = parse("<script>if (a < b) x();</script>");
    ASSERT_TRUE(r);
    const Dom& d = *r;
    ASSERT_EQ(d.nodes.size(), 9u);
    EXPECT_EQ(d.nodes[8].parent, NONE);
    EXPECT_EQ(std::get<dom::Text8>(d.nodes[8].payload).chars, "if (a < b) x();");
    EXPECT_EQ(dump(d, dom::HEAD_BODY), "");
}

// ---- the tree's own operations -----------------------------------------------------------

TEST(TreeNodes, FreshTreeHoldsOnlyTheHeadNodes) {
    // A const default-constructed Dom is enough to check the starting state.
    const Dom d;
    ASSERT_EQ(d.nodes.size(), 8u);
    for (std::uint32_t i = 0; i < 8; ++i) {
        const dom::DomNode& n = d.nodes[i];
        EXPECT_TRUE(n.element());
        EXPECT_EQ(n.parent, NONE);
        EXPECT_EQ(n.prev_sibling, NONE);
        EXPECT_EQ(n.next_sibling, NONE);
        EXPECT_TRUE(Dom::children(d.nodes, i).empty());
    }
    // The context fields are current, block, block_kind, open_a and open_option. A fresh tree
    // inserts at node 7 both as the current node and as the block, with body as the block kind.
    // The saved context is empty.
    EXPECT_EQ(d.ctx, (dom::InsertionContext{7, 7, dom::kind::body, NONE, NONE}));
    EXPECT_EQ(d.saved_ctx, (dom::InsertionContext{NONE, NONE, 0, NONE, NONE}));
    EXPECT_EQ(check_tree(d), "");
}

TEST(TreeNodes, ChildrenInDocumentOrderAndDetachedNodes) {
    Dom d;
    // A NONE parent makes a detached node. It is counted in nodes, but no head node lists it as a
    // child.
    const auto a = d.append_node(dom::HEAD_BODY, dom::Text8{"a"});
    const auto b = d.append_node(dom::HEAD_BODY, dom::Element{{}, dom::kind::b});
    const auto loose = d.append_node(NONE, dom::Text8{"x"});
    ASSERT_TRUE(a && b && loose);
    EXPECT_EQ(Dom::children(d.nodes, dom::HEAD_BODY), (std::vector<std::uint32_t>{*a, *b}));
    EXPECT_EQ(d.nodes[*loose].parent, NONE);
    EXPECT_EQ(check_tree(d), "");
    // Asking for the children of an index past the end of nodes (99 here, with 11 nodes) throws
    // out_of_range instead of reading past the array.
    EXPECT_THROW(Dom::children(d.nodes, 99), std::out_of_range);
}

// extend_text_node only appends a piece of the node's own width; a piece of the other width leaves
// the node as it was. Traced: t starts as "ab", ignores the wide 0x2013 and takes "c", giving
// "abc". w ignores "x" and appends 0x110000 unchanged, though it lies above the Unicode range.
TEST(TreeNodes, TextPiecesExtendOnlyTheirOwnWidth) {
    Dom d;
    const auto t = d.append_node(dom::HEAD_BODY, dom::Text8{"ab"});
    const auto w = d.append_node(dom::HEAD_BODY, dom::TextWide{{0x2014}});
    ASSERT_TRUE(t && w);
    d.extend_text_node(*t, dom::TextWide{{0x2013}});
    d.extend_text_node(*w, dom::Text8{"x"});
    d.extend_text_node(*t, dom::Text8{"c"});
    d.extend_text_node(*w, dom::TextWide{{0x10FFFF + 1}});
    EXPECT_EQ(std::get<dom::Text8>(d.nodes[*t].payload).chars, "abc");
    EXPECT_EQ(std::get<dom::TextWide>(d.nodes[*w].payload).chars, (std::vector<std::uint32_t>{0x2014, 0x110000}));
}

// A known name (href) matches in any case, and the first occurrence wins: index 0, value "x",
// though a second href follows. An unknown name matches only exactly, so Data-Foo and data-foo are
// two attributes and DATA-FOO finds neither.
TEST(TreeNodes, AttributesByKnownNameInAnyCaseUnknownNameExactly) {
    auto r = parse("<a HREF=x Data-Foo=1 data-foo=2 href=second>t</a>");
    ASSERT_TRUE(r);
    const Dom& d = *r;
    const std::uint32_t a = d.nodes[dom::HEAD_BODY].first_child;
    EXPECT_EQ(Dom::find_attribute(d.nodes, a, "href"), 0u);
    EXPECT_EQ(d.attribute_value(a, "HREF"), "x");
    EXPECT_EQ(d.attribute_value(a, "Data-Foo"), "1");
    EXPECT_EQ(d.attribute_value(a, "data-foo"), "2");
    EXPECT_EQ(d.attribute_value(a, "DATA-FOO"), std::nullopt);
    EXPECT_EQ(d.attribute_value(a, "title"), std::nullopt);
    // A text node has no attributes.
    EXPECT_EQ(Dom::find_attribute(d.nodes, d.nodes[a].first_child, "href"), std::nullopt);
}

// wrap_node puts a new element made from the template into the node's place, with the node as its
// only child. The template itself stays detached, so the same template wraps y and then x into two
// separate spans.
TEST(TreeNodes, WrapNodeTakesThePlaceOfTheNode) {
    Dom d;
    const auto x = d.append_node(dom::HEAD_BODY, dom::Text8{"x"});
    const auto y = d.append_node(dom::HEAD_BODY, dom::Text8{"y"});
    const auto z = d.append_node(dom::HEAD_BODY, dom::Text8{"z"});
    const auto tmpl = d.append_node(NONE, dom::Element{{{"", "1", dom::attr::class_}}, dom::kind::span});
    ASSERT_TRUE(x && y && z && tmpl);
    ASSERT_TRUE(d.wrap_node(*y, *tmpl));
    ASSERT_TRUE(d.wrap_node(*x, *tmpl));
    EXPECT_EQ(dump(d, dom::HEAD_BODY), R"(span[class=1]("x") span[class=1]("y") "z")");
    EXPECT_EQ(check_tree(d), "");
}

// ---- failures ----------------------------------------------------------------------------

TEST(TreeFailures, CharsetRestartAtBodyOnlyWithBothFlags) {
    // The charset restart status is returned only when both DETECT_CHARSET and CHARSET_DECLARED
    // are set; either flag alone lets the body start normally.
    Dom d;
    d.flags = dom::DOM_FLAG_DETECT_CHARSET;
    EXPECT_TRUE(d.start_tag(dom::kind::body));
    d.flags |= dom::DOM_FLAG_CHARSET_DECLARED;
    EXPECT_EQ(failure(d.start_tag(dom::kind::body)), dom::HtmlError::status(dom::STATUS_CHARSET_RESTART));
    d.flags = dom::DOM_FLAG_CHARSET_DECLARED;
    EXPECT_TRUE(d.start_tag(dom::kind::body));
}

// The current node off the chain of last children below the closed element: the
// repair cannot be followed. No page tried or fuzzed has reached this state, so it
// is made by hand.
TEST(TreeFailures, InlineCloseOffTheLastChildChain) {
    // The current node is em, but span's last child is the text "t". Following last children down
    // from b therefore never reaches em.
    Dom d;
    const auto b = d.append_node(dom::HEAD_BODY, dom::Element{{}, dom::kind::b});
    const auto span = d.append_node(*b, dom::Element{{}, dom::kind::span});
    const auto em = d.append_node(*span, dom::Element{{}, dom::kind::em});
    const auto after = d.append_node(*span, dom::Text8{"t"});
    ASSERT_TRUE(b && span && em && after);
    d.ctx.current = *em;
    // The failed repair still leaves a consistent tree: b's copy wraps em inside span, as the dump
    // shows.
    EXPECT_EQ(failure(d.close_inline(dom::kind::b)), dom::HtmlError::status(dom::STATUS_TREE_STATE));
    EXPECT_EQ(check_tree(d), "");
    EXPECT_EQ(dump(d, dom::HEAD_BODY), R"(b span(b(em) "t"))");
}

// Inline elements open inside nested blocks: every block end copies all of them
// again, so the tree would grow with the square of the page.
std::string reopening_page(int blocks, int inlines) {
    std::string page;
    for (int i = 0; i < blocks; ++i) page += "<div>";
    for (int i = 0; i < inlines; ++i) page += "<b>";
    for (int i = 0; i < blocks; ++i) page += "</div>";
    return page;
}

TEST(TreeFailures, NodeBoundStopsTheCopyingPage) {
    // 500 by 500 would need roughly 250,000 copies, which is past the node bound.
    const std::string page = reopening_page(500, 500);
    auto r = dom::parse_html_page(bytes(page));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), dom::HtmlError::status(dom::STATUS_TOO_MANY_NODES));

    // The tree is left whole at the bound.
    Dom d;
    // A fresh Dom with its default node_limit: the tokenizer stops with nodes.size() exactly at
    // the limit, not beyond it.
    EXPECT_EQ(failure(dom::tokenize(bytes(page), 0, d)), dom::HtmlError::status(dom::STATUS_TOO_MANY_NODES));
    EXPECT_EQ(d.nodes.size(), d.node_limit);
    EXPECT_EQ(check_tree(d), "");
}

// Copies carry their attributes: the tree's bytes stop the page long before
// its node bound would, and the tree is left whole there.
TEST(TreeFailures, TreeByteCapStopsCopiedAttributes) {
    // 50 divs and 20 bolds, each carrying a 1000-byte title. Each div end copies about 20 KB of
    // attributes, so 50 ends come to about 1 MB, far past the 256 KB cap.
    std::string page;
    for (int i = 0; i < 50; ++i) page += "<div>";
    for (int i = 0; i < 20; ++i) page += "<b title='" + std::string(1000, 'x') + "'>";
    for (int i = 0; i < 50; ++i) page += "</div>";
    Dom d;
    d.tree_byte_limit = 256 * 1024;
    EXPECT_EQ(failure(dom::tokenize(bytes(page), 0, d)), dom::HtmlError::status(dom::STATUS_TOO_MANY_NODES));
    EXPECT_LT(d.nodes.size(), d.node_limit);
    EXPECT_LE(d.tree_bytes, d.tree_byte_limit);
    // The stop comes within two nodes' worth of bytes (a node plus about 1100 bytes of attribute
    // each) below the cap.
    EXPECT_GT(d.tree_bytes, d.tree_byte_limit - 2 * (sizeof(dom::DomNode) + 1100));
    EXPECT_EQ(check_tree(d), "");

    // With 8 MB of room, the same page tokenizes without failing.
    Dom whole;
    whole.tree_byte_limit = 8 * 1024 * 1024;
    EXPECT_EQ(failure(dom::tokenize(bytes(page), 0, whole)), std::nullopt);
}

TEST(TreeFailures, ModestReopeningStaysWithinTheBound) {
    // Ten divs and five bolds: 10 divs, 5 original bolds, and 10 × 5 reopened copies give 65
    // counted elements.
    auto r = parse(reopening_page(10, 5));
    ASSERT_TRUE(r) << r.error().describe();
    EXPECT_EQ(r->element_counts[dom::HEAD_BODY], 10u + 5 + 10 * 5);
}

}  // namespace

// The page walk: text nodes into page text, ids and names as anchors, links
// over the text of their elements, line breaks and refused form controls.
#include "../dom/cascade_support.h"
#include "conv/handlers.h"
#include "conv/html40.h"
#include "conv/text.h"
#include "conv/walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace cb = css::builder;
using cb::Converter;

// The page URL that every walk registers and opens. Links into the page itself resolve to this
// spelling, as the link cases expect.
const std::string kPage = "file:///C:/site/page.html";

// Copies all the page text written so far into a string, including text written before a refusal
// stopped the walk.
std::string text_of(const Converter& c) { return {c.page_text.begin(), c.page_text.end()}; }
// Gives a refusal's text, or the word "status" for a status failure, so a status where a refusal
// was expected fails the comparison.
std::string reason(const conv::Failure& f) { return f.is_refusal() ? f.refusal().text : "status"; }

// One byte_text case. pre sets pre_depth, transform goes to text_transform, the nodes are fed in
// order through a single state, and expected is the whole page text.
struct Texts {
    bool pre = false;
    std::uint32_t transform = 0;
    std::vector<std::string> nodes;
    std::string expected;
};

TEST(PageText, NodesAsWritten) {
    const std::string vt = "a\vb", nbsp = "a\xA0\xA0" "b";
    // Outside pre, runs of spaces, tabs and line feeds collapse to one space, leading ones vanish,
    // and this holds across node boundaries; vertical tab and 0xA0 bytes are kept. In pre, a tab
    // pads to the next multiple of eight columns: after "abc" it adds five spaces, after eight
    // letters a full eight. Transform 1 capitalises letters after whitespace but not after a
    // hyphen, 2 upper-cases, and 3 lower-cases; the 0xE9 bytes stay as they are.
    const Texts cases[] = {
        {false, 0, {"a  b\n\tc"}, "a b c"},
        {false, 0, {"  a"}, "a"},
        {false, 0, {"a ", " b"}, "a b"},
        {false, 0, {"a ", "  \n ", "b"}, "a b"},
        {false, 0, {vt}, vt},
        {false, 0, {nbsp}, nbsp},
        {true, 0, {"a\tb"}, "a       b"},
        {true, 0, {"abcdefgh\t|"}, "abcdefgh        |"},
        {true, 0, {"abc\t|"}, "abc     |"},
        {true, 0, {"x\n\ny"}, "x\n\ny"},
        {true, 0, {"x\n", "\n", "y"}, "x\n\ny"},
        {true, 0, {"x\n"}, "x"},  // the line feed waits for the element's end
        {true, 0, {"a\rb\fc"}, "a\rb\fc"},
        {false, 1, {"hello world-wide web"}, "Hello World-wide Web"},
        {false, 1, {"\xE9t\xE9"}, "\xE9t\xE9"},
        {false, 2, {"\xE9 abc"}, "\xE9 ABC"},
        {false, 3, {"ABC def"}, "abc def"},
        {true, 1, {"one two\nthree"}, "One Two\nThree"},
    };
    for (const Texts& t : cases) {
        dom::WalkState s;
        s.pre_depth = t.pre ? 1 : 0;
        s.text_transform = t.transform;
        Converter c;
        // All nodes share the one WalkState, so a space that ends one node and one that starts the
        // next still collapse to one.
        for (const std::string& n : t.nodes) ASSERT_TRUE(conv::text::byte_text(s, c, n));
        EXPECT_EQ(text_of(c), t.expected) << t.nodes.front();
    }
}

TEST(PageText, StateAfterText) {
    dom::WalkState s;
    Converter c;
    ASSERT_TRUE(conv::text::byte_text(s, c, "   \t"));  // at a line start: nothing written
    EXPECT_EQ(text_of(c), "");
    // The skipped whitespace still updates last_char, but the Text flag stays clear until a byte
    // is actually written.
    EXPECT_EQ(s.last_char, '\t');
    EXPECT_EQ(s.flags & dom::walk_flag::Text, 0u);
    ASSERT_TRUE(conv::text::byte_text(s, c, "a "));
    // After "a ", previous_char holds the trailing space that was written, 0x20.
    EXPECT_EQ(s.previous_char, 0x20);
    EXPECT_NE(s.flags & dom::walk_flag::Text, 0u);

    // A preformatted state just after a block opened. The lone line feed is held back rather than
    // written.
    dom::WalkState p;
    p.pre_depth = 1;
    p.flags = dom::walk_flag::BlockOpened;
    ASSERT_TRUE(conv::text::byte_text(p, c, "\n"));  // a lone line feed still marks the text
    // The line feed clears BlockOpened and is counted as one pending line feed, and last_char is
    // left at zero.
    EXPECT_EQ(p.flags & dom::walk_flag::BlockOpened, 0u);
    EXPECT_EQ(p.pending_line_feeds, 1u);
    EXPECT_EQ(p.last_char, 0u);
}

// A 16-bit emoji never splits at a run's edge, wherever the edge falls.
TEST(PageText, SurrogatePairsStayWhole) {
    for (const bool pre : {false, true}) {
        // lead runs from three below to two above kWideRun. So the pair falls clear of the run
        // edge, straddles it, and starts exactly at it.
        for (std::size_t lead = conv::text::kWideRun - 3; lead <= conv::text::kWideRun + 2; ++lead) {
            std::vector<std::uint16_t> units(lead, 'a');
            // 0xD83D followed by 0xDE00 form one surrogate pair, expected as the four bytes after
            // the a's.
            units.push_back(0xD83D);
            units.push_back(0xDE00);
            units.push_back('z');
            dom::WalkState s;
            s.pre_depth = pre ? 1 : 0;
            Converter c;
            // This is the same charset value walk() sets, and under it the pair is written as the
            // four bytes checked below.
            c.charset = 106;
            ASSERT_TRUE(conv::text::wide_text(s, c, units));
            EXPECT_EQ(text_of(c), std::string(lead, 'a') + "\xF0\x9F\x98\x80z") << lead;
        }
    }
}

// A parsed, cascaded page with the default sheet, and a Converter with the page open.
struct Walked {
    // The parsed and cascaded page. converter and state are what walk_page wrote into, and outcome
    // keeps its result so a test can check both a refusal and the text written before it.
    cascade_test::Page page;
    Converter converter;
    dom::WalkState state;
    conv::Result<void> outcome;
};

// Cascades html with the default sheet and lets edit change the DOM nodes before the walk. It then
// registers kPage as a name, opens it as a page and walks it. id_mode decides whether element ids
// become anchors.
Walked walk(std::string_view html, std::uint32_t id_mode = conv::kIdsPresent,
            void (*edit)(std::vector<dom::DomNode>&) = nullptr) {
    Walked w;
    cascade_test::Sheets sheets;
    sheets.defaults = true;
    w.page = cascade_test::cascade(html, sheets);
    EXPECT_TRUE(w.page.outcome) << html;
    if (edit) edit(w.page.dom.nodes);
    // The page URL has to be a known name before start_page opens it, and the test expects status
    // 0 from both calls.
    EXPECT_EQ(w.converter.add_name(kPage, cb::NameEntry{}).status, 0);
    EXPECT_EQ(w.converter.start_page(kPage, 0), 0);
    w.converter.charset = 106;
    conv::PageTree tree{w.page.dom.nodes, w.page.styles, w.page.engine.get(), id_mode, conv::PageUrls{kPage, {}}, nullptr};
    w.outcome = conv::walk_page(w.state, w.converter, tree);
    return w;
}

// Lists anchor names in stored order. A handle of 0 means no anchor set was made; otherwise the
// handle is one more than the set's index.
std::vector<std::string> anchors(const Converter& c) {
    std::vector<std::string> out;
    if (c.anchor_set_handle == 0) return out;
    for (const auto& [name, offset] : c.anchor_sets.at(c.anchor_set_handle - 1).entries) out.push_back(name);
    return out;
}

TEST(PageWalk, TextThroughStyledAndUnstyledElements) {
    // The b element adds no break, so its text joins the paragraph's and the doubled space
    // collapses. The pre keeps its tab as seven spaces and keeps its line feed.
    const Walked w = walk("<p>one <b>two</b>  three</p><pre>a\tb\n</pre><script>x</script>");
    ASSERT_TRUE(w.outcome);
    EXPECT_NE(text_of(w.converter).find("one two three"), std::string::npos) << text_of(w.converter);
    EXPECT_NE(text_of(w.converter).find("a       b\n"), std::string::npos) << text_of(w.converter);
}

// A piece cut of 16-bit text never falls between a surrogate pair's halves.
TEST(PageWalk, WidePiecesKeepPairs) {
    // lead spans kWidePiece-2 to kWidePiece+1, so the pair sits before, across and after a piece
    // edge.
    for (std::size_t lead = conv::text::kWidePiece - 2; lead <= conv::text::kWidePiece + 1; ++lead) {
        // The edit hook is a plain function pointer, so its lambda cannot capture; a static
        // carries the current length into it.
        static std::size_t n;
        n = lead;
        const Walked w = walk("<p>x</p>", conv::kIdsAbsent, [](std::vector<dom::DomNode>& nodes) {
            for (auto& node : nodes)
                if (auto* t = std::get_if<dom::Text8>(&node.payload); t && t->chars == "x") {
                    dom::TextWide wide;
                    wide.chars.assign(n, 'a');
                    wide.chars.push_back(0x1D83D);  // only the low 16 bits count
                    wide.chars.push_back(0xDE00);
                    node.payload = wide;
                }
        });
        ASSERT_TRUE(w.outcome);
        EXPECT_NE(text_of(w.converter).find(std::string(n, 'a') + "\xF0\x9F\x98\x80"), std::string::npos) << n;
    }
}

TEST(PageWalk, IdsBecomeAnchors) {
    // 2048 bytes is the longest id that is kept; a 2049-byte id is refused below.
    const std::string id2048(2048, 'i'), id2049(2049, 'i');
    // A leading '#' or space is stripped, and an id of only '#' gives no anchor. kIdsAbsent makes
    // no anchors at all, while the unstyled bdo still gives one.
    const struct {
        std::string html;
        std::uint32_t mode;
        std::vector<std::string> expected;
    } cases[] = {
        {"<p id='#top'>x</p><span id='#'>y</span><div id=' mid'>z</div>", conv::kIdsPresent, {"top", "mid"}},
        {"<p id='top'>x</p>", conv::kIdsAbsent, {}},
        {"<p id='" + id2048 + "'>x</p>", conv::kIdsPresent, {id2048}},
        {"<bdo id='s'>x</bdo>", conv::kIdsPresent, {"s"}},  // an unstyled kind
    };
    for (const auto& t : cases) {
        const Walked w = walk(t.html, t.mode);
        ASSERT_TRUE(w.outcome) << t.html.substr(0, 40);
        EXPECT_EQ(anchors(w.converter), t.expected) << t.html.substr(0, 40);
    }
    const Walked w = walk("<p>before</p><p id='" + id2049 + "'>x</p>");
    // The over-long id stops the walk with kTextIdTooLong.
    ASSERT_FALSE(w.outcome);
    EXPECT_EQ(reason(w.outcome.error()), conv::kTextIdTooLong);
    EXPECT_NE(text_of(w.converter).find("before"), std::string::npos);  // what was written stays
}

TEST(Handlers, BreaksAndRefusedControls) {
    // Inside pre, the spaces after a br are kept. Outside it, the line break takes the following
    // spaces with it, leaving "x\ny".
    const Walked br = walk("<pre>a<br>  b</pre>x<br>  y");
    ASSERT_TRUE(br.outcome);
    const std::string t = text_of(br.converter);
    EXPECT_NE(t.find("a\n  b"), std::string::npos) << t;
    EXPECT_NE(t.find("x\ny"), std::string::npos) << t;

    // An hr is a line break and nothing more.
    for (const bool closing : {false, true}) {
        dom::WalkState s;
        s.previous_char = 0;
        Converter c;
        // Calls the handler directly for an hr, with no walk around it. Opening writes one line
        // feed and sets previous_char to 0x0A; closing writes nothing and leaves previous_char at
        // zero.
        ASSERT_TRUE(conv::tag_handlers(s, c, conv::HandlerCall{{}, 0, dom::kind::hr, closing, nullptr, nullptr}));
        EXPECT_EQ(text_of(c), closing ? "" : "\n");
        EXPECT_EQ(s.previous_char, closing ? 0 : 0x0A);
    }

    // Each form control refuses the page with its own text, and an option is refused even outside
    // a select.
    const struct {
        std::string html;
        std::string_view reason;
    } refused[] = {
        {"before<input>", conv::kTextInput},
        {"before<select><option>o</select>", conv::kTextSelect},
        {"before<option>o", conv::kTextOption},
    };
    for (const auto& r : refused) {
        const Walked w = walk(r.html);
        ASSERT_FALSE(w.outcome) << r.html;
        EXPECT_EQ(reason(w.outcome.error()), r.reason);
        // The text written before the control stays in the page.
        EXPECT_EQ(text_of(w.converter).substr(0, 6), "before");
    }
}

TEST(Handlers, BodyBackgroundFlagsThePage) {
    // Either a bgcolor attribute or a background in the style attribute sets kPageBackground; a
    // plain body leaves it clear.
    EXPECT_EQ(walk("<body bgcolor='#ff0000'>x").converter.page.flags & conv::kPageBackground, conv::kPageBackground);
    EXPECT_EQ(walk("<body style='background: blue'>x").converter.page.flags & conv::kPageBackground,
              conv::kPageBackground);
    EXPECT_EQ(walk("<body>x").converter.page.flags & conv::kPageBackground, 0u);
}

// Each written link as (start, end, target name, fragment).
struct Link {
    // Offsets are counted from the page's text start, so 0 is the page's first byte. target is the
    // name's spelling and fragment is the fragment's text, each empty when the record has none.
    std::uint32_t start, end;
    std::string target, fragment;
    bool operator==(const Link&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Link& l) {
    return os << "{" << l.start << "," << l.end << "," << l.target << "#" << l.fragment << "}";
}

// Reads the record-stream item at at: two length bytes, low byte first, then that many bytes. For
// the bytes 0x03 0x00 'a' 'b' 'c' it gives "abc".
std::string item(const Converter& c, std::uint32_t at) {
    const std::size_t n = c.record_stream.at(at) | c.record_stream.at(at + 1) << 8;
    return {c.record_stream.begin() + at + 2, c.record_stream.begin() + static_cast<std::ptrdiff_t>(at + 2 + n)};
}

std::vector<Link> links(Converter& c) {
    // A link still open is not yet in c.links, so it is closed before the records are read.
    c.close_link();
    std::vector<Link> out;
    for (const cb::LinkRecord& r : c.links) {
        Link l{r.start - c.page.text_start, r.end - c.page.text_start, "", ""};
        // kNone marks a record that has no target or no fragment.
        if (r.target != cb::kNone) l.target = c.name_spellings.at(r.target);
        if (r.fragment != cb::kNone) l.fragment = item(c, r.fragment);
        out.push_back(l);
    }
    return out;
}

TEST(Anchors, NamesAndLinks) {
    const std::string other = "file:///C:/site/other.html";
    // A name drops a leading '#', and a lone '#' gives no name. Of two hrefs, the first wins. An
    // empty link has equal start and end. A nested a ends the outer link where the inner one
    // begins, so "ef" lies outside any link. An a with no href writes no link.
    const struct {
        std::string html;
        std::vector<std::string> names;
        std::vector<Link> links;
    } cases[] = {
        {"<a name='#top'>x</a><a name='#'>y</a>", {"top"}, {}},
        {"<a name='n' href='other.html'>ab</a>", {"n"}, {{0, 2, other, ""}}},
        {"<a href='other.html' name='n'>ab</a>", {"n"}, {{0, 2, other, ""}}},
        {"<a href='other.html' href='#f'>ab</a>", {}, {{0, 2, other, ""}}},
        {"<a href='#f'>ab</a>", {}, {{0, 2, kPage, "f"}}},
        {"x<a href='other.html#g'></a>y", {}, {{1, 1, other, "g"}}},
        {"<a href='#a'>ab</a>c<a href='#b'>de</a>", {}, {{0, 2, kPage, "a"}, {3, 5, kPage, "b"}}},
        {"<a href='#o'>ab<a href='#i'>cd</a>ef</a>", {}, {{0, 2, kPage, "o"}, {2, 4, kPage, "i"}}},
        {"<a>plain</a>", {}, {}},
    };
    for (const auto& t : cases) {
        // kIdsAbsent keeps ids out of the anchor list, so only names show there.
        Walked w = walk(t.html, conv::kIdsAbsent);
        ASSERT_TRUE(w.outcome) << t.html;
        EXPECT_EQ(anchors(w.converter), t.names) << t.html;
        EXPECT_EQ(links(w.converter), t.links) << t.html;
    }
}

TEST(Anchors, LongValuesRefused) {
    // A 2048-byte name is accepted. One byte more is refused for a name and an href alike, each
    // with its own text.
    const std::string ok(2048, 'n'), long_(2049, 'n');
    EXPECT_TRUE(walk("<a name='" + ok + "'>x</a>").outcome);
    const struct {
        std::string html;
        std::string_view reason;
    } cases[] = {
        {"<a name='" + long_ + "'>x</a>", conv::kTextNameTooLong},
        {"<a href='" + long_ + "'>x</a>", conv::kTextHrefTooLong},
    };
    for (const auto& t : cases) {
        const Walked w = walk(t.html);
        ASSERT_FALSE(w.outcome);
        EXPECT_EQ(reason(w.outcome.error()), t.reason);
    }
}

}  // namespace

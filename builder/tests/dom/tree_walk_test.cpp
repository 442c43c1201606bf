// The tree builder against the slow reference (tree_reference.h): the same tags in,
// the same tree and builder state out, on random tag soups, on the deep pages that
// made the climbing builder quadratic, and on trees built by hand. Then the walk
// bound, which stops the few walks the builder still has to take.
#include "html_support.h"
#include "tree_reference.h"

#include "sys/huge_pages.h"

#include <random>
#include <string>
#include <vector>

namespace {

using namespace domtest;
using dom::Dom;
using dom::ElementKind;
using dom::NONE;
namespace k = dom::kind;

// ---- driving both builders -----------------------------------------------------------

struct Tok {
    enum Type { Start, End, SelfClosed, Text } type;
    ElementKind kind = 0;
};

// The builder under test, with the reference's interface.
struct Subject {
    Dom d;
    dom::Result<void> start_tag(ElementKind kk) { return d.start_tag(kk); }
    dom::Result<void> end_tag(ElementKind kk) { return d.end_tag(kk); }
    dom::Result<void> close_to(std::uint32_t s, std::uint32_t t, ElementKind kk) { return d.close_to(s, t, kk); }
    dom::Result<void> close_inline(ElementKind kk) { return d.close_inline(kk); }
    dom::Result<void> add_text8(std::string_view piece) { return d.add_text8(piece); }
};

// One token as the tokenizer hands it over: a start tag, then (an hr closed at once)
// the last element reset; a self-closed tag is a start and an end; a text run is one
// piece that leaves no text node open.
template <class Builder>
dom::Result<void> feed(Builder& b, const Tok& t) {
    switch (t.type) {
    case Tok::Text: {
        auto e = b.add_text8("x");
        b.d.open_text = NONE;
        return e;
    }
    case Tok::End: return b.end_tag(t.kind);
    case Tok::Start:
    case Tok::SelfClosed: {
        if (auto e = b.start_tag(t.kind); !e) return e;
        if (b.d.last_kind == k::hr) {
            if (auto e = b.close_to(b.d.ctx.current, NONE, k::hr); !e) return e;
        }
        b.d.last_kind = 0;
        b.d.last_node = NONE;
        return t.type == Tok::SelfClosed ? b.end_tag(t.kind) : dom::Result<void>{};
    }
    }
    return {};
}

std::string describe(const dom::Result<void>& o) { return o ? "ok" : o.error().describe(); }

std::string ctx_text(const dom::InsertionContext& c) {
    return std::to_string(c.current) + "," + std::to_string(c.block) + "," + std::to_string(c.block_kind) + "," +
           std::to_string(c.open_a) + "," + std::to_string(c.open_option);
}

// The builder state both keep after every tag: empty when equal, else the first difference.
std::string state_difference(const Dom& a, const Dom& b) {
    if (a.nodes.size() != b.nodes.size()) {
        return "node count " + std::to_string(a.nodes.size()) + " vs " + std::to_string(b.nodes.size());
    }
    if (a.ctx != b.ctx) return "context " + ctx_text(a.ctx) + " vs " + ctx_text(b.ctx);
    if (a.saved_ctx != b.saved_ctx) return "saved context " + ctx_text(a.saved_ctx) + " vs " + ctx_text(b.saved_ctx);
    if (a.tbl != b.tbl) return "table fields";
    if (a.table_stack.size() != b.table_stack.size()) return "table stack depth";
    for (std::size_t i = 0; i < a.table_stack.size(); ++i) {
        if (a.table_stack[i].saved != b.table_stack[i].saved || a.table_stack[i].table != b.table_stack[i].table) {
            return "table stack entry " + std::to_string(i);
        }
    }
    if (a.element_counts != b.element_counts) return "element counts";
    if (a.capture.kind != b.capture.kind || a.capture.active != b.capture.active ||
        a.capture.target != b.capture.target) {
        return "capture";
    }
    if (a.open_map != b.open_map || a.open_frameset != b.open_frameset) return "open map or frameset";
    if (a.last_kind != b.last_kind || a.last_node != b.last_node) return "last element";
    return {};
}

// Every node, payload and link.
std::string tree_difference(const Dom& a, const Dom& b) {
    if (auto s = state_difference(a, b); !s.empty()) return s;
    for (std::size_t i = 0; i < a.nodes.size(); ++i) {
        const dom::DomNode& x = a.nodes[i];
        const dom::DomNode& y = b.nodes[i];
        if (!(x.payload == y.payload) || x.parent != y.parent || x.first_child != y.first_child ||
            x.last_child != y.last_child || x.child_count != y.child_count || x.prev_sibling != y.prev_sibling ||
            x.next_sibling != y.next_sibling) {
            return "node " + std::to_string(i);
        }
    }
    return {};
}

std::string tokens_text(const std::vector<Tok>& toks, std::size_t upto) {
    std::string s;
    for (std::size_t i = 0; i <= upto && i < toks.size(); ++i) {
        const Tok& t = toks[i];
        if (t.type == Tok::Text) {
            s += "x";
            continue;
        }
        const std::string name = t.kind == 0 ? "foo" : std::string(dom::element_name(t.kind));
        s += t.type == Tok::End ? "</" + name + ">" : t.type == Tok::SelfClosed ? "<" + name + "/>" : "<" + name + ">";
    }
    return s;
}

// Feeds both builders the tokens; empty when they agree throughout (the tree is
// compared in full at the end and whenever a tag fails), else what differs and where.
// `subject` and `reference` may come in with trees of their own.
std::string run_both(const std::vector<Tok>& toks, Subject& subject, ReferenceBuilder& reference) {
    for (std::size_t i = 0; i < toks.size(); ++i) {
        const dom::Result<void> got = feed(subject, toks[i]);
        const dom::Result<void> want = feed(reference, toks[i]);
        std::string diff;
        if (failure(got) != failure(want)) diff = "outcome " + describe(got) + " vs " + describe(want);
        if (diff.empty()) diff = !got ? tree_difference(subject.d, reference.d) : state_difference(subject.d, reference.d);
        if (diff.empty() && !got) return check_tree(subject.d);
        if (!diff.empty()) return diff + " after token " + std::to_string(i) + " of " + tokens_text(toks, i);
    }
    if (auto diff = tree_difference(subject.d, reference.d); !diff.empty()) return diff + " at the end";
    return check_tree(subject.d);
}

std::string run_both(const std::vector<Tok>& toks) {
    Subject subject;
    ReferenceBuilder reference;
    return run_both(toks, subject, reference);
}

// ---- tag soups ----------------------------------------------------------------------

// Kinds the soups draw from, the often-nested ones several times; 0 is an unknown tag.
constexpr ElementKind kSoupKinds[] = {
    k::b, k::b, k::i, k::i, k::u, k::font, k::font, k::span, k::em, k::a, k::a, k::small, k::xmp,
    k::select, k::option, k::option,
    k::p, k::p, k::p, k::div, k::div, k::li, k::ul, k::ol, k::dl, k::dd, k::dt, k::h1, k::h2, k::hr,
    k::address, k::blockquote, k::pre, k::center,
    k::table, k::table, k::caption, k::colgroup, k::col, k::tbody, k::thead, k::tfoot, k::tr, k::tr, k::td,
    k::td, k::td, k::th,
    k::br, k::img, k::title, k::style, k::script, k::comment, k::map, k::area, k::frameset, k::frame, k::base,
    k::body, k::form, 0,
};

// Kinds whose content the tokenizer reads as plain text, left out of soups written as pages.
bool raw_content(ElementKind kk) {
    return kk == k::xmp || kk == k::title || kk == k::style || kk == k::script || kk == k::listing ||
           kk == k::plaintext || kk == k::server || kk == k::textarea;
}

// A random soup. Bursts of opening tags and of end tags build deep, mis-nested trees.
std::vector<Tok> soup(std::mt19937& rng, std::size_t length, bool for_pages) {
    std::vector<Tok> toks;
    auto pick_kind = [&] {
        for (;;) {
            const ElementKind kk = kSoupKinds[rng() % std::size(kSoupKinds)];
            if (!for_pages || !raw_content(kk)) return kk;
        }
    };
    while (toks.size() < length) {
        const unsigned roll = rng() % 100;
        if (roll < 8) {
            const ElementKind kk = pick_kind();
            const Tok::Type type = rng() % 2 ? Tok::Start : Tok::End;
            for (unsigned n = 2 + rng() % 12; n-- > 0;) toks.push_back({type, kk});
        } else if (roll < 55) {
            toks.push_back({Tok::Start, pick_kind()});
        } else if (roll < 83) {
            toks.push_back({Tok::End, pick_kind()});
        } else if (roll < 86) {
            toks.push_back({Tok::SelfClosed, pick_kind()});
        } else if (!for_pages || toks.empty() || toks.back().type != Tok::Text) {
            toks.push_back({Tok::Text, 0});  // on a page, two runs next to each other are one
        }
    }
    return toks;
}

TEST(TreeWalkDifferential, RandomSoupsBuildTheReferenceTree) {
    std::mt19937 rng(20240611);
    for (int n = 0; n < 2000; ++n) {
        const std::vector<Tok> toks = soup(rng, 20 + rng() % 300, false);
        ASSERT_EQ(run_both(toks), "") << "soup " << n;
    }
}

// The same, with the soups written out as pages for the real tokenizer on one side.
TEST(TreeWalkDifferential, RandomPagesParseToTheReferenceTree) {
    std::mt19937 rng(77);
    for (int n = 0; n < 500; ++n) {
        const std::vector<Tok> toks = soup(rng, 20 + rng() % 300, true);
        const std::string page = tokens_text(toks, toks.size());
        Dom parsed;
        const dom::Result<void> got = dom::tokenize(bytes(page), 0, parsed);
        ReferenceBuilder reference;
        reference.d.set_node_budget(page.size());
        dom::Result<void> want;
        for (const Tok& t : toks) {
            if (!(want = feed(reference, t))) break;
        }
        ASSERT_EQ(describe(got), describe(want)) << page;
        ASSERT_EQ(tree_difference(parsed, reference.d), "") << page;
        ASSERT_EQ(check_tree(parsed), "") << page;
    }
}

// ---- the deep pages --------------------------------------------------------------------

std::vector<Tok> repeat(Tok::Type type, ElementKind kk, int n) { return std::vector<Tok>(n, Tok{type, kk}); }

std::vector<Tok> operator+(std::vector<Tok> a, const std::vector<Tok>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::vector<Tok> repeat_seq(const std::vector<Tok>& piece, int n) {
    std::vector<Tok> out;
    for (int i = 0; i < n; ++i) out = out + piece;
    return out;
}

struct DeepCase {
    const char* name;
    std::vector<Tok> toks;
};

// Deep chains of open inline elements under every kind of search and repair, at a
// depth the reference still builds quickly.
std::vector<DeepCase> deep_cases() {
    constexpr int N = 600;
    const Tok x{Tok::Text, 0};
    return {
        {"EndsOfAnElementNotOpen", repeat(Tok::Start, k::b, N) + repeat(Tok::End, k::i, N)},
        {"BlockEndsNotOpen", repeat(Tok::Start, k::b, N) + repeat(Tok::End, k::p, N)},
        {"ParagraphsUnderTheChain", repeat(Tok::Start, k::b, N) + repeat(Tok::Start, k::p, N)},
        {"UnclosedFontInEveryParagraph", repeat_seq({{Tok::Start, k::font}, x, {Tok::Start, k::p}}, N)},
        {"MisnestedEndsAcrossTheChain",
         repeat(Tok::Start, k::b, N) + repeat(Tok::Start, k::i, N) + repeat(Tok::End, k::b, N)},
        {"MisnestedEndsWithContentAtEveryLevel",
         repeat_seq({{Tok::Start, k::b}, x}, 200) + repeat_seq({{Tok::Start, k::i}, x, {Tok::Start, k::br}}, 200) +
             repeat_seq({{Tok::End, k::b}, x}, 200)},
        {"CellsOfATableOpenedInAClosedChain",
         repeat(Tok::Start, k::b, N) + std::vector<Tok>{{Tok::Start, k::table}} + repeat(Tok::End, k::b, N) +
             repeat_seq({{Tok::Start, k::td}, x, {Tok::End, k::td}}, N)},
        {"NestedTablesInCells",
         repeat_seq({{Tok::Start, k::table}, {Tok::Start, k::td}, {Tok::Start, k::b}, x}, 200) +
             repeat_seq({{Tok::End, k::b}, {Tok::End, k::table}, x, {Tok::Start, k::p}}, 200)},
        {"SelectsDyingUnderParagraphs",
         repeat_seq({{Tok::Start, k::select}, {Tok::Start, k::b}}, 200) + repeat(Tok::End, k::select, 200) +
             repeat_seq({{Tok::Start, k::p}, x, {Tok::End, k::b}, {Tok::Start, k::i}}, 200)},
        {"ListsInsideInlineChains",
         repeat_seq({{Tok::Start, k::ul}, {Tok::Start, k::li}, {Tok::Start, k::em}, x}, 200) +
             repeat_seq({{Tok::Start, k::li}, x, {Tok::End, k::ul}, {Tok::End, k::em}}, 200)},
        {"HeadingsAndRulesInAChain",
         repeat(Tok::Start, k::span, N) + repeat_seq({{Tok::Start, k::h1}, x, {Tok::Start, k::hr}, {Tok::Start, k::h2}}, N)},
    };
}

TEST(TreeWalkDifferential, DeepPagesBuildTheReferenceTree) {
    for (const DeepCase& c : deep_cases()) {
        EXPECT_EQ(run_both(c.toks), "") << c.name;
    }
}

// The depth of the body's subtree.
std::size_t body_depth(const Dom& d) {
    std::size_t deepest = 0;
    std::vector<std::pair<std::uint32_t, std::size_t>> stack{{dom::HEAD_BODY, 0}};
    while (!stack.empty()) {
        const auto [n, depth] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, depth);
        for (std::uint32_t c = d.nodes[n].first_child; c != NONE; c = d.nodes[c].next_sibling) {
            stack.push_back({c, depth + 1});
        }
    }
    return deepest;
}

// A page of more nodes than fit the node array below the large-page minimum, so
// that the array is moved while repairs wrap, move and reopen nodes: a misnested
// repair, a font left open in a paragraph and closed past it, a table in every
// block. Shallow, so that the reference builds it quickly.
TEST(TreeWalkDifferential, PageThatOutgrowsTheSmallNodeArray) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the reference builder takes minutes on this page under a sanitizer: the release tree runs it";
#endif
    const Tok x{Tok::Text, 0};
    const std::vector<Tok> block = {
        {Tok::Start, k::div},  {Tok::Start, k::b},   x, {Tok::Start, k::i},   x, {Tok::End, k::b},  x,
        {Tok::End, k::i},      {Tok::Start, k::font}, x, {Tok::Start, k::p},  x, {Tok::End, k::font}, x,
        {Tok::Start, k::table}, {Tok::Start, k::td},  x, {Tok::End, k::table}, {Tok::End, k::div}};
    const std::size_t small = sys::HUGE_PAGE_MIN_BYTES / sizeof(dom::DomNode) / 2;
    Subject subject;
    ReferenceBuilder reference;
    ASSERT_EQ(run_both(repeat_seq(block, static_cast<int>(small / 10)), subject, reference), "");
    EXPECT_GE(subject.d.nodes.capacity() * sizeof(dom::DomNode), sys::HUGE_PAGE_MIN_BYTES);
    EXPECT_LT(body_depth(subject.d), 20u);
}

// The pages that took seconds, at full size, through the whole parse: the trees are
// tens of thousands deep, and the searches in them take no counted steps.
TEST(TreeWalkDifferential, CraftedPagesOfHundredsOfKilobytesParse) {
    auto times = [](std::string_view piece, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += piece;
        return s;
    };
    constexpr int N = 30000;
    const std::string pages[] = {
        times("<b>", N) + times("</i>", N),
        times("<b>", N) + times("</p>", N),
        times("<b>", N) + times("<p>", N),
        times("<font>x<p>", N),
        times("<b>", N) + times("<i>", N) + times("</b>", N),
    };
    for (const std::string& page : pages) {
        auto r = parse(page);
        ASSERT_TRUE(r) << r.error().describe();
        EXPECT_GE(body_depth(*r), std::size_t{N});
        EXPECT_LT(r->walk_steps, 16u);
    }
}

// ---- trees built by hand ---------------------------------------------------------------

// Builds the same nodes in both builders.
struct HandTree {
    Subject subject;
    ReferenceBuilder reference;
    std::uint32_t add(std::uint32_t parent, dom::NodePayload payload) {
        auto a = subject.d.append_node(parent, payload);
        auto b = reference.d.append_node(parent, payload);
        EXPECT_TRUE(a && b && *a == *b);
        return *a;
    }
    std::uint32_t element(std::uint32_t parent, ElementKind kk) { return add(parent, dom::Element{{}, kk}); }
    void set_current(std::uint32_t n) {
        subject.d.ctx.current = reference.d.ctx.current = n;
    }
};

// The current node inside a detached subtree, whose root is the element the
// repair closes; then more tags after it.
TEST(TreeWalkHandBuilt, RepairOfADetachedRoot) {
    HandTree t;
    const std::uint32_t root = t.element(NONE, k::b);
    const std::uint32_t span = t.element(root, k::span);
    t.add(span, dom::Text8{"a"});
    const std::uint32_t em = t.element(span, k::em);
    t.set_current(em);
    const std::vector<Tok> toks{{Tok::Text, 0},      {Tok::End, k::b},   {Tok::Start, k::p},
                                {Tok::Start, k::i},  {Tok::Text, 0},     {Tok::End, k::em},
                                {Tok::Start, k::p},  {Tok::End, k::i},   {Tok::Text, 0}};
    EXPECT_EQ(run_both(toks, t.subject, t.reference), "");
}

// The chain of last children leaves the path below the closed element: both fail
// alike, having wrapped the same nodes on the way.
TEST(TreeWalkHandBuilt, RepairThatCannotBeFollowed) {
    HandTree t;
    const std::uint32_t b = t.element(dom::HEAD_BODY, k::b);
    const std::uint32_t span = t.element(b, k::span);
    t.add(span, dom::Text8{"a"});
    const std::uint32_t em = t.element(span, k::em);
    const std::uint32_t after = t.element(span, k::u);
    t.element(after, k::i);
    t.set_current(em);
    const dom::Result<void> want = t.reference.close_inline(k::b);
    EXPECT_EQ(failure(want), dom::HtmlError::status(dom::STATUS_TREE_STATE));
    EXPECT_EQ(failure(t.subject.close_inline(k::b)), failure(want));
    EXPECT_EQ(tree_difference(t.subject.d, t.reference.d), "");
}

// A child hung by hand after the chain, under a node between the closed element and
// the current node: the chain of last children leaves the path there, which the
// repair must notice however far below the closed element it happens.
TEST(TreeWalkHandBuilt, ChildAddedBesideTheChainEndsTheRepair) {
    HandTree t;
    const std::vector<Tok> open{
        {Tok::Start, k::b}, {Tok::Start, k::i}, {Tok::Start, k::u}, {Tok::Start, k::s}, {Tok::Text, 0}};
    ASSERT_EQ(run_both(open, t.subject, t.reference), "");
    const std::uint32_t b = t.subject.d.nodes[dom::HEAD_BODY].first_child;
    const std::uint32_t u = t.subject.d.nodes[t.subject.d.nodes[b].first_child].first_child;
    ASSERT_EQ(t.subject.d.nodes[u].kind(), k::u);
    t.add(u, dom::Text8{"late"});
    const dom::Result<void> want = t.reference.end_tag(k::b);
    EXPECT_EQ(failure(want), dom::HtmlError::status(dom::STATUS_TREE_STATE));
    EXPECT_EQ(failure(t.subject.end_tag(k::b)), failure(want));
    EXPECT_EQ(tree_difference(t.subject.d, t.reference.d), "");
}

// Content hung straight under a table inside a paragraph: the search for the block
// above a closed one goes on past the table, and closes that paragraph too.
TEST(TreeWalkHandBuilt, BlockSearchPassesATableHoldingContent) {
    HandTree t;
    const std::uint32_t outer = t.element(dom::HEAD_BODY, k::p);
    const std::uint32_t table = t.element(outer, k::table);
    const std::uint32_t span = t.element(table, k::span);
    const std::uint32_t p = t.element(span, k::p);
    t.set_current(p);
    t.subject.d.ctx.block = t.reference.d.ctx.block = p;
    t.subject.d.ctx.block_kind = t.reference.d.ctx.block_kind = k::p;
    const std::vector<Tok> toks{{Tok::Start, k::p}, {Tok::Text, 0}, {Tok::Start, k::dd}, {Tok::Text, 0}};
    EXPECT_EQ(run_both(toks, t.subject, t.reference), "");
    EXPECT_EQ(dump(t.subject.d, dom::HEAD_BODY), R"(p(table(span(p))) p("x") dd("x"))");
}

// A node on the current node's chain wrapped from outside the builder: the builder
// notices and finds its way again.
TEST(TreeWalkHandBuilt, WrappedChainIsFollowedAfterwards) {
    HandTree t;
    const std::vector<Tok> open{{Tok::Start, k::div}, {Tok::Start, k::b}, {Tok::Start, k::i}, {Tok::Text, 0}};
    ASSERT_EQ(run_both(open, t.subject, t.reference), "");
    const std::uint32_t b = t.subject.d.nodes[t.subject.d.nodes[dom::HEAD_BODY].first_child].first_child;
    ASSERT_EQ(t.subject.d.nodes[b].kind(), k::b);
    const std::uint32_t templ = t.add(NONE, dom::Element{{}, k::u});
    ASSERT_TRUE(t.subject.d.wrap_node(b, templ));
    ASSERT_TRUE(t.reference.d.wrap_node(b, templ));
    const std::vector<Tok> more{{Tok::End, k::u}, {Tok::Start, k::p}, {Tok::Text, 0}, {Tok::End, k::div}};
    EXPECT_EQ(run_both(more, t.subject, t.reference), "");
}

// ---- the walk bound ----------------------------------------------------------------------

// A paragraph of nested spans holding many tables, closed from outside K times:
// every repair passes all the tables again. A walk the open path cannot shorten.
std::vector<Tok> tables_beside_repairs(int closes, int tables) {
    return repeat(Tok::Start, k::s, closes) + std::vector<Tok>{{Tok::Start, k::i}} +
           repeat_seq({{Tok::Start, k::table}, {Tok::End, k::table}}, tables) + std::vector<Tok>{{Tok::Text, 0}} +
           repeat(Tok::End, k::s, closes) + repeat_seq({{Tok::Start, k::td}, {Tok::Start, k::p}}, 3);
}

dom::Result<void> feed_all(Subject& s, const std::vector<Tok>& toks) {
    for (const Tok& t : toks) {
        if (auto e = feed(s, t); !e) return e;
    }
    return {};
}

TEST(TreeWalkBound, StopsExactlyPastTheBound) {
    const std::vector<Tok> toks = tables_beside_repairs(20, 30);
    Subject free_run;
    ASSERT_EQ(failure(feed_all(free_run, toks)), std::nullopt);
    const std::size_t used = free_run.d.walk_steps;
    ASSERT_GE(used, 20u * 30);

    Subject at_bound;
    at_bound.d.walk_limit = used;
    EXPECT_EQ(failure(feed_all(at_bound, toks)), std::nullopt);
    EXPECT_EQ(tree_difference(at_bound.d, free_run.d), "");

    Subject below;
    below.d.walk_limit = used - 1;
    EXPECT_EQ(failure(feed_all(below, toks)), dom::HtmlError::status(dom::STATUS_TOO_MANY_STEPS));
    EXPECT_EQ(below.d.walk_steps, used);
    EXPECT_EQ(check_tree(below.d), "");
}

TEST(TreeWalkBound, GrowsWithTheInput) {
    Dom d;
    d.set_node_budget(0);
    EXPECT_EQ(d.walk_limit, dom::WALK_STEPS_EXTRA);
    d.set_node_budget(1000);
    EXPECT_EQ(d.walk_limit, 1000 * dom::WALK_STEPS_PER_INPUT_BYTE + dom::WALK_STEPS_EXTRA);
    d.set_node_budget(SIZE_MAX / 2);
    EXPECT_EQ(d.walk_limit, SIZE_MAX);
}

// The densest markup people write, at length: both bounds leave it well alone.
TEST(TreeWalkBound, DenseMarkupStaysWithinBothBounds) {
    const std::string_view pieces[] = {
        "x<br>",
        "<b>x",
        "<li><b>x",
        "<p><b>x<p><i>y",
        "<tr><td>x<td><td>",
        "<table><tr><td><table><tr><td>x</table></table>",
        "<font>x<p>",
        "<b><i>x</b>y</i>",
        "<dl><dt>a<dd><b>b</dl>",
        "<div><div><div><b><i><u>x</div></div></div>",
    };
    for (std::string_view piece : pieces) {
        std::string page;
        while (page.size() < 100000) page += piece;
        auto r = parse(page);
        ASSERT_TRUE(r) << piece << ": " << r.error().describe();
        EXPECT_LT(r->nodes.size(), page.size()) << piece;
        EXPECT_LT(r->walk_steps, page.size()) << piece;
    }
}

// The same walk written as a page: the parse stops with the walk status, where the
// climbing builder would have taken minutes.
TEST(TreeWalkBound, CraftedPageStopsWithTheWalkStatus) {
    std::string page;
    for (int i = 0; i < 3000; ++i) page += "<s>";
    page += "<i>";
    for (int i = 0; i < 3000; ++i) page += "<table></table>";
    page += "x";
    for (int i = 0; i < 3000; ++i) page += "</s>";
    auto r = dom::parse_html_page(bytes(page));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), dom::HtmlError::status(dom::STATUS_TOO_MANY_STEPS));
}

}  // namespace

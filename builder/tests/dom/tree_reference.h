// The tree building as it was first written: every search climbs the tree one
// parent at a time and every repair walks the whole chain. Slow on deep trees, but
// plainly the rules; the differential tests hold dom::Dom to it. It works on the
// public fields of its own Dom and never calls the builder's operations.
#pragma once

#include "dom/dom.h"

#include <array>
#include <initializer_list>

// In namespace dom, so that the kind names hide the C library's div, link and select.
namespace dom::slow {

// A slow model of tree building. Callers feed start_tag, end_tag and add_text8 in page order and
// compare `d` with the real builder's Dom. All state lives in `d`: ctx holds the current node, the
// nearest block and the open a and option. tbl and saved_ctx hold the open table and the context
// outside its cell or caption, table_stack holds the outer tables, and capture handles title,
// style or script text.
class ReferenceBuilder {
public:
    dom::Dom d;

    dom::Result<void> start_tag(dom::ElementKind k);
    dom::Result<void> end_tag(dom::ElementKind k);
    // Climbs from `start` to `target`, or to the nearest element of kind `k` when target is NONE,
    // closes it, then reopens the inline elements that lay between.
    dom::Result<void> close_to(std::uint32_t start, std::uint32_t target, dom::ElementKind k);
    // Ends inline element `k` when its start lies above other open elements, moving and rewrapping
    // nodes.
    dom::Result<void> close_inline(dom::ElementKind k);
    // Appends narrow text to the open text node, or to a new node under the capture target or the
    // current node.
    dom::Result<void> add_text8(std::string_view piece);

private:
    using KindSet = std::array<bool, dom::ELEMENT_NAMES.size() + 1>;
    // Builds a table indexed by kind; the extra slot covers kinds, which run from 1 to the name
    // count.
    static constexpr KindSet kind_set(std::initializer_list<dom::ElementKind> kinds) {
        KindSet set{};
        for (dom::ElementKind k : kinds) set[k] = true;
        return set;
    }
    // Values at or past the table's size read as absent rather than indexing out of range.
    static bool in(const KindSet& set, std::uint32_t k) { return k < set.size() && set[k]; }
    // Relies on h1 through h6 being consecutive kinds.
    static bool is_heading(std::uint32_t k) { return k >= dom::kind::h1 && k <= dom::kind::h6; }
    // Whether a new element of kind k may open inside a block of kind bk without closing it.
    static bool stays_inside(dom::ElementKind k, std::uint32_t bk);
    // Tables are never wrapped in copies by close_inline.
    static bool eligible(const dom::DomNode& n) { return n.kind() != dom::kind::table; }
    static std::uint32_t head_of(dom::ElementKind k);

    dom::Result<std::uint32_t> append(std::uint32_t parent, dom::NodePayload payload);
    dom::Result<std::uint32_t> wrap(std::uint32_t node, std::uint32_t templ);
    dom::Result<std::uint32_t> create(std::uint32_t parent, dom::ElementKind k);
    dom::Result<std::uint32_t> count_and_create(std::uint32_t parent, dom::ElementKind k);
    dom::Result<void> block_walk(dom::ElementKind k);
    void set_block_above(std::uint32_t n);
    dom::Result<void> table_level(std::uint32_t level);
    void push_table_context();
    void pop_table_context();
    void drop_open_table();
};

// ---- implementation ---------------------------------------------------------------------

inline bool ReferenceBuilder::stays_inside(dom::ElementKind k, std::uint32_t bk) {
    using namespace dom::kind;
    // Blocks that accept any other block as a child.
    static constexpr KindSet kHoldsBlocks =
        kind_set({blockquote, body, caption, center, dd, dir, div, dl, li, listing, menu, ol, pre, td, th, ul});
    // Examples: li inside li closes the outer li, and dd or dt inside dd closes the dd. p also
    // stays inside address. A heading inside a heading closes it, while other blocks stay inside
    // headings.
    switch (k) {
    case dd:
    case dt: return (bk != dd && in(kHoldsBlocks, bk)) || is_heading(bk);
    case li: return (bk != li && in(kHoldsBlocks, bk)) || is_heading(bk);
    case p: return bk == address || in(kHoldsBlocks, bk) || is_heading(bk);
    default: return in(kHoldsBlocks, bk) || (is_heading(bk) && !is_heading(k));
    }
}

// Maps head-part kinds to their fixed head node; any other kind falls to the body node.
inline std::uint32_t ReferenceBuilder::head_of(dom::ElementKind k) {
    using namespace dom::kind;
    switch (k) {
    case title: return dom::HEAD_TITLE;
    case meta: return dom::HEAD_META;
    case base: return dom::HEAD_BASE;
    case link: return dom::HEAD_LINK;
    case style: return dom::HEAD_STYLE;
    case map: return dom::HEAD_MAP;
    case frameset: return dom::HEAD_FRAMESET;
    default: return dom::HEAD_BODY;
    }
}

inline dom::Result<std::uint32_t> ReferenceBuilder::append(std::uint32_t parent, dom::NodePayload payload) {
    // Fails with STATUS_TOO_MANY_NODES once node_limit nodes exist, before anything is added.
    if (d.nodes.size() >= d.node_limit) return dom::HtmlError::status(dom::STATUS_TOO_MANY_NODES);
    const auto index = static_cast<std::uint32_t>(d.nodes.size());
    d.nodes.push_back(dom::DomNode{std::move(payload)});
    if (parent != dom::NONE) {
        // References are taken only after push_back, which may move the vector's elements.
        dom::DomNode& p = d.nodes.at(parent);
        dom::DomNode& n = d.nodes.back();
        n.parent = parent;
        // The new node becomes the last child. It points back at the old last child, which points
        // forward to it; when the list was empty, it is also the first child.
        n.prev_sibling = p.last_child;
        if (p.last_child != dom::NONE) {
            d.nodes[p.last_child].next_sibling = index;
        } else {
            p.first_child = index;
        }
        p.last_child = index;
        ++p.child_count;
    }
    return index;
}

inline dom::Result<std::uint32_t> ReferenceBuilder::wrap(std::uint32_t node, std::uint32_t templ) {
    // The copy is made detached and then spliced into node's place, so the parent's child count
    // stays the same.
    auto made = append(dom::NONE, d.nodes.at(templ).clone_payload());
    if (!made) return made;
    const std::uint32_t w = *made;
    // Taken after append for the same reason as in append: the push may move the nodes.
    dom::DomNode& n = d.nodes.at(node);
    dom::DomNode& c = d.nodes[w];
    c.parent = n.parent;
    c.prev_sibling = n.prev_sibling;
    c.next_sibling = n.next_sibling;
    // The wrapped node becomes the copy's only child and loses its own siblings.
    c.first_child = c.last_child = node;
    c.child_count = 1;
    if (n.prev_sibling != dom::NONE) d.nodes[n.prev_sibling].next_sibling = w;
    if (n.next_sibling != dom::NONE) d.nodes[n.next_sibling].prev_sibling = w;
    if (n.parent != dom::NONE) {
        dom::DomNode& p = d.nodes[n.parent];
        // Only the ends of the parent's list can name `node` directly; a middle position is fixed
        // through the sibling links above.
        if (p.first_child == node) p.first_child = w;
        if (p.last_child == node) p.last_child = w;
    }
    n.parent = w;
    n.prev_sibling = n.next_sibling = dom::NONE;
    return w;
}

inline dom::Result<void> ReferenceBuilder::add_text8(std::string_view piece) {
    // Empty pieces add nothing, so no empty text node is ever made.
    if (piece.empty()) return {};
    // Narrow text extends an open narrow node. After wide text a new node starts, so widths
    // alternate between nodes.
    if (d.open_text != dom::NONE && !d.open_text_wide) {
        std::get<dom::Text8>(d.nodes[d.open_text].payload).chars += piece;
        return {};
    }
    // While capturing, text goes to the capture target. For script and similar kinds that target
    // is NONE, so the text node has no parent.
    auto made = append(d.capture.active ? d.capture.target : d.ctx.current, dom::Text8{std::string(piece)});
    if (!made) return made.error();
    d.open_text = *made;
    d.open_text_wide = false;
    return {};
}

inline dom::Result<std::uint32_t> ReferenceBuilder::create(std::uint32_t parent, dom::ElementKind k) {
    auto made = append(parent, dom::Element{{}, k});
    if (made) {
        d.last_kind = k;
        d.last_node = *made;
    }
    return made;
}

// Body elements are tallied in the body slot of element_counts; head parts use create and tally
// their own slot.
inline dom::Result<std::uint32_t> ReferenceBuilder::count_and_create(std::uint32_t parent, dom::ElementKind k) {
    ++d.element_counts[dom::HEAD_BODY];
    return create(parent, k);
}

// Forgets the open table and its row group, row and colgroup without saving them on table_stack.
inline void ReferenceBuilder::drop_open_table() {
    d.tbl.row_group = d.tbl.row = dom::NONE;
    d.tbl.state = dom::TABLE_NONE;
    d.tbl.table = d.tbl.colgroup = dom::NONE;
    d.tbl.row_group_kind = 0;
}

// Finds the block for n: the nearest node at or above it that is not an inline element. A text
// node counts as a block of kind BLOCK_KIND_TEXT8 or BLOCK_KIND_TEXT_WIDE. When none is found,
// block is NONE and its kind is 0.
inline void ReferenceBuilder::set_block_above(std::uint32_t n) {
    using namespace dom::kind;
    static constexpr KindSet kInline =
        kind_set({a, abbr, acronym, b, basefont, bdo, big, cite, code, del, dfn, em, font, i, ins,
                  kbd, q, s, samp, small, span, strike, strong, sub, sup, tt, u, var, xmp});
    while (n != dom::NONE) {
        const dom::DomNode& node = d.nodes.at(n);
        if (const dom::Element* e = node.element()) {
            if (!in(kInline, e->kind)) {
                d.ctx.block = n;
                d.ctx.block_kind = e->kind;
                return;
            }
        } else {
            d.ctx.block = n;
            d.ctx.block_kind =
                std::holds_alternative<dom::Text8>(node.payload) ? dom::BLOCK_KIND_TEXT8 : dom::BLOCK_KIND_TEXT_WIDE;
            return;
        }
        n = node.parent;
    }
    d.ctx.block = dom::NONE;
    d.ctx.block_kind = 0;
}

// Closes the blocks that k may not open inside, climbing block by block. Example: for <p>x<b>y
// followed by <div>, p holds no blocks, so block climbs to the body, where div may stay. close_to
// then closes p and reopens a copy of b under the body, and the div is created inside that copy.
inline dom::Result<void> ReferenceBuilder::block_walk(dom::ElementKind k) {
    using namespace dom::kind;
    static constexpr KindSet kBlockWalk = kind_set({address, blockquote, body, caption, center, dd, dir, div, dl,
                                                    dt, h1, h2, h3, h4, h5, h6, li, listing, menu, ol, p, pre,
                                                    td, th, ul});
    const std::uint32_t start = d.ctx.current;
    std::uint32_t last_closed = dom::NONE;
    while (!stays_inside(k, d.ctx.block_kind)) {
        const std::uint32_t b = d.ctx.block;
        // A block with no parent, such as the body head node, is never closed; the walk stops
        // there.
        if (b == dom::NONE || d.nodes.at(b).parent == dom::NONE) break;
        last_closed = b;
        d.ctx.current = d.nodes[b].parent;
        std::uint32_t n = d.ctx.current;
        while (n != dom::NONE && !in(kBlockWalk, d.nodes[n].kind())) n = d.nodes[n].parent;
        d.ctx.block = n;
        d.ctx.block_kind = n == dom::NONE ? 0 : d.nodes[n].kind();
    }
    // When nothing was closed, current stays where it was.
    if (last_closed == dom::NONE) return {};
    return close_to(start, last_closed, 0);
}

// Example: for <p><b><i>x followed by </p>, m is p and current becomes the body. A copy of i is
// appended there and becomes current, then a copy of b wraps it. This gives p(b(i("x"))) b(i),
// with current at the inner copy.
inline dom::Result<void> ReferenceBuilder::close_to(std::uint32_t start, std::uint32_t target, dom::ElementKind k) {
    using namespace dom::kind;
    static constexpr KindSet kInline =
        kind_set({a, abbr, acronym, b, basefont, bdo, big, cite, code, del, dfn, em, font, i, ins,
                  kbd, q, s, samp, small, span, strike, strong, sub, sup, tt, u, var, xmp});
    std::uint32_t m = start;
    for (; m != dom::NONE; m = d.nodes[m].parent) {
        const dom::ElementKind mk = d.nodes.at(m).kind();
        // A target node is matched by identity, otherwise the nearest element of kind k is
        // matched. A table or body met before a match leaves everything unchanged.
        if (target != dom::NONE ? m == target : mk == k) break;
        if (mk == table || mk == body) return {};
    }
    if (m == dom::NONE) return {};
    d.ctx.current = d.nodes[m].parent;
    std::uint32_t outer = dom::NONE;
    // Walks from start up to m, innermost first: the innermost inline copy becomes current, and
    // each outer copy wraps the copies built so far, keeping the original nesting.
    for (std::uint32_t n = start; n != m; n = d.nodes[n].parent) {
        if (!in(kInline, d.nodes[n].kind())) continue;
        auto made = outer == dom::NONE ? append(d.ctx.current, d.nodes[n].clone_payload()) : wrap(outer, n);
        if (!made) return made.error();
        if (outer == dom::NONE) d.ctx.current = *made;
        outer = *made;
        ++d.element_counts[dom::HEAD_BODY];
    }
    // Block is recomputed from the new current, which may now be an inline copy.
    set_block_above(d.ctx.current);
    return {};
}

// m is the nearest element of kind k at or above current, and the search stops at a table or body.
// If m is current, current simply steps out of it. Otherwise, the child of m on the path to
// current moves out of m to the end of m's parent. The levels from there down to current then get
// copies of m.
inline dom::Result<void> ReferenceBuilder::close_inline(dom::ElementKind k) {
    using namespace dom::kind;
    auto& nodes = d.nodes;
    const std::uint32_t c = d.ctx.current;
    std::uint32_t m = c;
    for (; m != dom::NONE; m = nodes[m].parent) {
        const dom::ElementKind mk = nodes.at(m).kind();
        if (mk == k) break;
        if (mk == table || mk == body) return {};
    }
    if (m == dom::NONE) return {};
    if (m == c) {
        d.ctx.current = nodes[m].parent;
        return {};
    }
    // Climbs to the child of m that holds current.
    std::uint32_t moved = c;
    while (nodes[moved].parent != m) moved = nodes[moved].parent;
    {
        // Unlinks moved from m's children and appends it as the last child of m's parent; when m
        // has no parent, moved is left detached.
        dom::DomNode& an = nodes[moved];
        dom::DomNode& mn = nodes[m];
        if (an.prev_sibling != dom::NONE) nodes[an.prev_sibling].next_sibling = an.next_sibling;
        else mn.first_child = an.next_sibling;
        if (an.next_sibling != dom::NONE) nodes[an.next_sibling].prev_sibling = an.prev_sibling;
        else mn.last_child = an.prev_sibling;
        --mn.child_count;
        const std::uint32_t gp = mn.parent;
        an.parent = gp;
        an.next_sibling = dom::NONE;
        an.prev_sibling = dom::NONE;
        if (gp != dom::NONE) {
            dom::DomNode& g = nodes[gp];
            an.prev_sibling = g.last_child;
            if (g.last_child != dom::NONE) nodes[g.last_child].next_sibling = moved;
            else g.first_child = moved;
            g.last_child = moved;
            ++g.child_count;
        }
    }
    // Descends along last eligible children. At each level, every eligible child before the last
    // is wrapped in its own copy of m, then the walk steps into the last one until it reaches
    // current. Example: for <a>1<b>2</a>, b moves beside a and "2" is wrapped, giving a("1")
    // b(a("2")).
    std::uint32_t x = moved;
    std::uint32_t last = dom::NONE;
    for (;;) {
        last = nodes[x].last_child;
        while (last != dom::NONE && !eligible(nodes[last])) last = nodes[last].prev_sibling;
        if (last == dom::NONE) {
            // A level with no eligible child is accepted only at current. Short of current, the
            // descent has left the path, and the tree-state status is returned.
            if (x == c) return {};
            return dom::HtmlError::status(dom::STATUS_TREE_STATE);
        }
        for (std::uint32_t ch = nodes[x].first_child; ch != last;) {
            const std::uint32_t next = nodes[ch].next_sibling;
            if (eligible(nodes[ch])) {
                auto w = wrap(ch, m);
                if (!w) return w.error();
                ++d.element_counts[dom::HEAD_BODY];
            }
            ch = next;
        }
        if (x == c) break;
        x = last;
    }
    // The final copy of m wraps current's last eligible child; current itself stays current.
    auto w = wrap(last, m);
    if (!w) return w.error();
    ++d.element_counts[dom::HEAD_BODY];
    return {};
}

// Brings the open table to level TABLE_IN, TABLE_ROW_GROUP or TABLE_ROW. It leaves any caption,
// colgroup or cell and creates an implied tbody or tr when the level needs one. Example:
// <table><td> asks for TABLE_ROW from TABLE_IN, which makes a tbody and a tr and ends in
// TABLE_ROW.
inline dom::Result<void> ReferenceBuilder::table_level(std::uint32_t level) {
    using namespace dom::kind;
    auto& tbl = d.tbl;
    const std::uint32_t st = tbl.state;
    if (st == dom::TABLE_NONE) return {};
    // Going to TABLE_IN, a caption or cell restores the context saved when it opened, and the
    // group, row and cell marks are dropped.
    if (level == dom::TABLE_IN) {
        switch (st) {
        case dom::TABLE_CAPTION: d.ctx = d.saved_ctx; break;
        case dom::TABLE_COLGROUP:
        case dom::TABLE_ROW_GROUP:
            tbl.row_group_kind = 0;
            tbl.row_group = dom::NONE;
            break;
        case dom::TABLE_ROW: tbl.row_group = tbl.row = dom::NONE; break;
        case dom::TABLE_CELL:
            d.ctx = d.saved_ctx;
            tbl.row_group = tbl.row = dom::NONE;
            tbl.cell_kind = 0;
            tbl.cell = dom::NONE;
            break;
        default: break;
        }
        tbl.state = dom::TABLE_IN;
        return {};
    }
    // For deeper levels, a caption or colgroup ends and falls through to an implied tbody. A row
    // group gains an implied tr only when a row is wanted.
    switch (st) {
    case dom::TABLE_CAPTION: d.ctx = d.saved_ctx; break;
    case dom::TABLE_COLGROUP: tbl.colgroup = dom::NONE; break;
    case dom::TABLE_ROW_GROUP:
        if (level == dom::TABLE_ROW_GROUP) return {};
        {
            auto tr_node = count_and_create(tbl.row_group, tr);
            if (!tr_node) return tr_node.error();
            tbl.row = *tr_node;
            tbl.state = dom::TABLE_ROW;
        }
        return {};
    case dom::TABLE_ROW:
        if (level == dom::TABLE_ROW_GROUP) {
            tbl.row = dom::NONE;
            tbl.state = dom::TABLE_ROW_GROUP;
        }
        return {};
    // Leaving a cell restores the outer context and lands on the row, or on the row group when
    // that is the target.
    case dom::TABLE_CELL:
        d.ctx = d.saved_ctx;
        tbl.cell_kind = 0;
        tbl.cell = dom::NONE;
        if (level == dom::TABLE_ROW_GROUP) {
            tbl.row = dom::NONE;
            tbl.state = dom::TABLE_ROW_GROUP;
        } else {
            tbl.state = dom::TABLE_ROW;
        }
        return {};
    default: break;
    }
    // Reached from TABLE_IN or after a caption or colgroup ends: a tbody is implied, and a tr as
    // well when a row is the target.
    auto tbody_node = count_and_create(tbl.table, tbody);
    if (!tbody_node) return tbody_node.error();
    tbl.row_group = *tbody_node;
    tbl.state = dom::TABLE_ROW_GROUP;
    if (level == dom::TABLE_ROW) {
        auto tr_node = count_and_create(tbl.row_group, tr);
        if (!tr_node) return tr_node.error();
        tbl.row = *tr_node;
        tbl.state = dom::TABLE_ROW;
    }
    return {};
}

// Saves the outer table's fields and outside context before a nested table replaces them; with no
// table open, nothing is pushed.
inline void ReferenceBuilder::push_table_context() {
    if (d.tbl.state != dom::TABLE_NONE) d.table_stack.push_back(dom::TableContext{d.saved_ctx, d.tbl});
}

// Restores the enclosing table after a table ends, or clears all table state when none encloses
// it. ctx is not touched here; end_tag restores it from saved_ctx first when a cell was open.
inline void ReferenceBuilder::pop_table_context() {
    if (d.table_stack.empty()) {
        d.tbl = dom::TableFields{};
        d.saved_ctx.current = d.saved_ctx.block = dom::NONE;
        d.saved_ctx.block_kind = 0;
        return;
    }
    d.saved_ctx = d.table_stack.back().saved;
    d.tbl = d.table_stack.back().table;
    d.table_stack.pop_back();
}

// Dispatches by kind. Inline elements open under current and become current, and blocks first
// close what they may not sit inside. Empty elements are added without moving current, and head
// parts go under their head node.
inline dom::Result<void> ReferenceBuilder::start_tag(dom::ElementKind k) {
    using namespace dom::kind;
    auto& ctx = d.ctx;
    auto& tbl = d.tbl;
    switch (k) {
    case a:
    case option: {
        // a and option never nest: an open one is first ended through close_inline.
        std::uint32_t& open = k == a ? ctx.open_a : ctx.open_option;
        if (open != dom::NONE) {
            if (auto e = close_inline(k); !e) return e;
        }
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        ctx.current = *n;
        (k == a ? ctx.open_a : ctx.open_option) = *n;
        return {};
    }
    // Inline kinds, and select, open under current and become current.
    case abbr: case acronym: case b: case basefont: case bdo: case big: case cite: case code: case del: case dfn:
    case em: case font: case i: case ins: case kbd: case q: case s: case samp: case small: case span: case strike:
    case strong: case sub: case sup: case tt: case u: case var: case xmp: case select: {
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        ctx.current = *n;
        return {};
    }
    case address: case blockquote: case center: case dd: case dir: case div: case dl: case dt: case h1: case h2:
    case h3: case h4: case h5: case h6: case hr: case li: case listing: case menu: case ol: case p: case pre:
    case ul: {
        // hr is handled like the other blocks here and becomes both current and block.
        if (auto e = block_walk(k); !e) return e;
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        ctx.current = ctx.block = *n;
        ctx.block_kind = k;
        return {};
    }
    // Empty elements are added under current, which stays where it was.
    case br: case image: case img: case input: {
        auto n = count_and_create(ctx.current, k);
        return n ? dom::Result<void>{} : dom::Result<void>{n.error()};
    }
    case area:
    case frame: {
        // area and frame are placed only inside an open map or frameset and are otherwise dropped.
        // They are not tallied in the body count.
        const std::uint32_t parent = k == area ? d.open_map : d.open_frameset;
        if (parent == dom::NONE) return {};
        auto n = create(parent, k);
        return n ? dom::Result<void>{} : dom::Result<void>{n.error()};
    }
    case base: case link: case meta: case map: case frameset: {
        const std::uint32_t head = head_of(k);
        // A frameset inside an open frameset nests in it; other head parts go straight under their
        // head node.
        const std::uint32_t parent = k == frameset && d.open_frameset != dom::NONE ? d.open_frameset : head;
        auto n = create(parent, k);
        if (!n) return n.error();
        ++d.element_counts[head];
        if (k == map) d.open_map = *n;
        if (k == frameset) d.open_frameset = *n;
        return {};
    }
    case title:
    case style: {
        // While capturing, a further title or style is ignored. Otherwise the new node under its
        // head becomes the capture target for the text that follows.
        if (d.capture.active) return {};
        auto n = create(head_of(k), k);
        if (!n) return n.error();
        ++d.element_counts[head_of(k)];
        d.capture = dom::Capture{k, true, *n};
        return {};
    }
    case comment: case noframes: case script: case server:
        // Text of these kinds is captured with no target node, so it ends up detached.
        if (!d.capture.active) d.capture = dom::Capture{k, true, dom::NONE};
        return {};
    case body:
        // With charset detection on and a charset already declared, body stops the build with the
        // restart status. Otherwise it only records HEAD_BODY as the last node made, since the
        // body is that fixed head node.
        if ((d.flags & dom::DOM_FLAG_DETECT_CHARSET) && (d.flags & dom::DOM_FLAG_CHARSET_DECLARED)) {
            return dom::HtmlError::status(dom::STATUS_CHARSET_RESTART);
        }
        d.last_kind = body;
        d.last_node = dom::HEAD_BODY;
        return {};
    case table: {
        // A table inside a cell saves the outer table. Inside a caption, the caption's context is
        // restored and the old table is forgotten. In any other table state, the open table is
        // dropped unsaved.
        switch (tbl.state) {
        case dom::TABLE_NONE: break;
        case dom::TABLE_CELL: push_table_context(); break;
        case dom::TABLE_CAPTION:
            ctx = d.saved_ctx;
            tbl.state = dom::TABLE_NONE;
            break;
        default: drop_open_table(); break;
        }
        if (auto e = block_walk(k); !e) return e;
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        // The table does not become current; the table fields track it instead.
        tbl.state = dom::TABLE_IN;
        tbl.table = *n;
        return {};
    }
    case caption: case colgroup: case tbody: case tfoot: case thead: {
        // Table parts outside a table are ignored. Otherwise each first returns the table to
        // TABLE_IN and is created under the table.
        if (tbl.state == dom::TABLE_NONE) return {};
        if (auto e = table_level(dom::TABLE_IN); !e) return e;
        auto n = count_and_create(tbl.table, k);
        if (!n) return n.error();
        if (k == caption) {
            // Captions and cells save ctx in saved_ctx so that their end can restore it.
            d.saved_ctx = ctx;
            ctx.current = ctx.block = *n;
            ctx.block_kind = caption;
            tbl.state = dom::TABLE_CAPTION;
        } else if (k == colgroup) {
            tbl.state = dom::TABLE_COLGROUP;
            tbl.colgroup = *n;
        } else {
            tbl.row_group_kind = k;
            tbl.state = dom::TABLE_ROW_GROUP;
            tbl.row_group = *n;
        }
        return {};
    }
    case col: {
        // col goes under the open colgroup, otherwise under the table, after leaving any row
        // group, row or cell.
        std::uint32_t parent = tbl.table;
        switch (tbl.state) {
        case dom::TABLE_NONE: return {};
        case dom::TABLE_IN: break;
        case dom::TABLE_COLGROUP: parent = tbl.colgroup; break;
        default:
            if (auto e = table_level(dom::TABLE_IN); !e) return e;
            break;
        }
        auto n = count_and_create(parent, k);
        return n ? dom::Result<void>{} : dom::Result<void>{n.error()};
    }
    case tr: {
        if (tbl.state == dom::TABLE_NONE) return {};
        // A tr outside a row group implies one, or first leaves the row or cell it is in.
        if (tbl.state != dom::TABLE_ROW_GROUP) {
            if (auto e = table_level(dom::TABLE_ROW_GROUP); !e) return e;
        }
        auto n = count_and_create(tbl.row_group, k);
        if (!n) return n.error();
        tbl.state = dom::TABLE_ROW;
        tbl.row = *n;
        return {};
    }
    case td:
    case th: {
        if (tbl.state == dom::TABLE_NONE) return {};
        // A cell outside a row implies a tbody and a tr as needed, or first leaves the cell it is
        // in.
        if (tbl.state != dom::TABLE_ROW) {
            if (auto e = table_level(dom::TABLE_ROW); !e) return e;
        }
        auto n = count_and_create(tbl.row, k);
        if (!n) return n.error();
        d.saved_ctx = ctx;
        ctx.current = ctx.block = *n;
        ctx.block_kind = tbl.cell_kind = k;
        tbl.state = dom::TABLE_CELL;
        tbl.cell = *n;
        return {};
    }
    default: return {};
    }
}

// Undoes what start_tag opened; end tags with no matching open state change nothing.
inline dom::Result<void> ReferenceBuilder::end_tag(dom::ElementKind k) {
    using namespace dom::kind;
    auto& ctx = d.ctx;
    auto& tbl = d.tbl;
    switch (k) {
    case a: case abbr: case acronym: case b: case basefont: case bdo: case big: case cite: case code: case del:
    case dfn: case em: case font: case i: case ins: case kbd: case q: case s: case samp: case small: case span:
    case strike: case strong: case sub: case sup: case tt: case u: case var: case xmp: case option:
        // Inline ends go through close_inline, and ending a or option also clears its open marker.
        if (auto e = close_inline(k); !e) return e;
        if (k == option) ctx.open_option = dom::NONE;
        if (k == a) ctx.open_a = dom::NONE;
        return {};
    case select:
        // An open option ends before its select.
        if (ctx.open_option != dom::NONE) {
            if (auto e = close_inline(option); !e) return e;
            ctx.open_option = dom::NONE;
        }
        return close_inline(select);
    case address: case blockquote: case center: case dd: case dir: case div: case dl: case dt: case h1: case h2:
    case h3: case h4: case h5: case h6: case li: case listing: case menu: case ol: case p: case pre: case ul:
        // Block ends climb from current by kind and reopen the inline elements that were inside.
        return close_to(ctx.current, dom::NONE, k);
    case caption:
        if (tbl.state == dom::TABLE_CAPTION) {
            if (auto e = table_level(dom::TABLE_IN); !e) return e;
            // After the caption's outside context is restored, saved_ctx is set to that restored
            // context.
            d.saved_ctx = ctx;
        }
        return {};
    case colgroup:
        if (tbl.state == dom::TABLE_COLGROUP) return table_level(dom::TABLE_IN);
        return {};
    case comment: case noframes: case script: case server: case style: case title:
        // Capture ends only at the end tag of the kind that started it, so an end tag of another
        // capture kind leaves it running.
        if (d.capture.kind == k) d.capture = dom::Capture{};
        return {};
    case frameset:
        if (d.open_frameset != dom::NONE) {
            // The open frameset steps out to its parent, and to none once that parent is the
            // frameset head node.
            const std::uint32_t up = d.nodes.at(d.open_frameset).parent;
            d.open_frameset = up == dom::HEAD_FRAMESET ? dom::NONE : up;
        }
        return {};
    case map: d.open_map = dom::NONE; return {};
    case table:
        if (tbl.state == dom::TABLE_NONE) return {};
        // A table ending inside a cell first restores the cell's outside context; then the outer
        // table, if any, is popped back.
        if (tbl.state == dom::TABLE_CELL) ctx = d.saved_ctx;
        if (auto e = table_level(dom::TABLE_IN); !e) return e;
        pop_table_context();
        return {};
    case tbody: case tfoot: case thead:
        // Row-group ends match only the kind of the open row group. State >= TABLE_ROW_GROUP
        // covers row groups, rows and cells, which relies on that ordering of the table states.
        if (tbl.state >= dom::TABLE_ROW_GROUP && tbl.row_group_kind == k) {
            if (tbl.state == dom::TABLE_CELL) ctx = d.saved_ctx;
            return table_level(dom::TABLE_IN);
        }
        return {};
    case td:
    case th:
        // Only the kind of cell that is open ends it, returning to its row.
        if (tbl.state == dom::TABLE_CELL && tbl.cell_kind == k) {
            ctx = d.saved_ctx;
            return table_level(dom::TABLE_ROW);
        }
        return {};
    case tr:
        // tr ends a row, or a cell together with its row, returning to the row group.
        if (tbl.state == dom::TABLE_ROW || tbl.state == dom::TABLE_CELL) {
            if (tbl.state == dom::TABLE_CELL) ctx = d.saved_ctx;
            return table_level(dom::TABLE_ROW_GROUP);
        }
        return {};
    default: return {};
    }
}

}  // namespace dom::slow

namespace domtest {
using dom::slow::ReferenceBuilder;
}  // namespace domtest

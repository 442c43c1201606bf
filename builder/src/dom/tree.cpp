// Tree building: where each tag of a page goes. Lenient by design: a tag without
// a rule is dropped, and only the charset restart at body, an inline repair that
// cannot be followed and the node bound stop a parse.
#include "dom/dom.h"

#include <initializer_list>

namespace dom {
namespace {

using KindSet = std::array<bool, ELEMENT_NAMES.size() + 1>;

constexpr KindSet kind_set(std::initializer_list<ElementKind> kinds) {
    KindSet set{};
    for (ElementKind k : kinds) set[k] = true;
    return set;
}

using namespace kind;

constexpr KindSet kInline = kind_set({a,    abbr, acronym, b,      basefont, bdo,    big, cite, code, del,
                                      dfn,  em,   font,    i,      ins,      kbd,    q,   s,    samp, small,
                                      span, strike, strong, sub,   sup,      tt,     u,   var,  xmp});

constexpr KindSet kBlockWalk = kind_set({address, blockquote, body, caption, center, dd, dir, div, dl, dt, h1, h2, h3,
                                         h4, h5, h6, li, listing, menu, ol, p, pre, td, th, ul});

// Block kinds that hold every new block but a heading inside a heading.
constexpr KindSet kHoldsBlocks =
    kind_set({blockquote, body, caption, center, dd, dir, div, dl, li, listing, menu, ol, pre, td, th, ul});

constexpr bool in(const KindSet& set, std::uint32_t k) { return k < set.size() && set[k]; }
constexpr bool is_heading(std::uint32_t k) { return k >= h1 && k <= h6; }

// Whether a new block of kind k stays inside the nearest block, of kind bk.
bool stays_inside(ElementKind k, std::uint32_t bk) {
    switch (k) {
    case dd:
    case dt:
        return (bk != dd && in(kHoldsBlocks, bk)) || is_heading(bk);
    case li:
        return (bk != li && in(kHoldsBlocks, bk)) || is_heading(bk);
    case p:
        return bk == address || in(kHoldsBlocks, bk) || is_heading(bk);
    default:
        return in(kHoldsBlocks, bk) || (is_heading(bk) && !is_heading(k));
    }
}

std::uint32_t head_of(ElementKind k) {
    switch (k) {
    case title: return HEAD_TITLE;
    case meta: return HEAD_META;
    case base: return HEAD_BASE;
    case link: return HEAD_LINK;
    case style: return HEAD_STYLE;
    case map: return HEAD_MAP;
    case frameset: return HEAD_FRAMESET;
    default: return HEAD_BODY;
    }
}

bool eligible(const DomNode& n) {
    const Element* e = n.element();
    return !e || e->kind != table;  // text, or an element that is not a table
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------

Result<std::uint32_t> Dom::create(std::uint32_t parent, ElementKind k) {
    auto made = append_node(parent, Element{{}, k});
    if (made) {
        last_kind = k;
        last_node = *made;
    }
    return made;
}

Result<std::uint32_t> Dom::count_and_create(std::uint32_t parent, ElementKind k) {
    ++element_counts[HEAD_BODY];
    return create(parent, k);
}

void Dom::restore_saved() { ctx = saved_ctx; }

void Dom::drop_open_table() {
    tbl.row_group = tbl.row = NONE;
    tbl.state = TABLE_NONE;
    tbl.table = tbl.colgroup = NONE;
    tbl.row_group_kind = 0;
}

void Dom::set_block_above(std::uint32_t n) {
    while (n != NONE) {
        const DomNode& d = nodes.at(n);
        if (const Element* e = d.element()) {
            if (!in(kInline, e->kind)) {
                ctx.block = n;
                ctx.block_kind = e->kind;
                return;
            }
        } else {
            ctx.block = n;
            ctx.block_kind = std::holds_alternative<Text8>(d.payload) ? BLOCK_KIND_TEXT8 : BLOCK_KIND_TEXT_WIDE;
            return;
        }
        n = d.parent;
    }
    ctx.block = NONE;
    ctx.block_kind = 0;
}

Outcome Dom::block_walk(ElementKind k) {
    const std::uint32_t start = ctx.current;
    std::uint32_t last_closed = NONE;
    while (!stays_inside(k, ctx.block_kind)) {
        const std::uint32_t b = ctx.block;
        if (b == NONE || nodes.at(b).parent == NONE) break;  // nothing above to close into
        last_closed = b;
        ctx.current = nodes[b].parent;
        std::uint32_t n = ctx.current;
        while (n != NONE && !in(kBlockWalk, nodes[n].kind())) n = nodes[n].parent;
        ctx.block = n;
        ctx.block_kind = n == NONE ? 0 : nodes[n].kind();
    }
    if (last_closed == NONE) return std::nullopt;
    // Reopens the inline elements that were open inside the closed blocks.
    return close_to(start, last_closed, 0);
}

// ---- closing -------------------------------------------------------------------------

Outcome Dom::close_to(std::uint32_t start, std::uint32_t target, ElementKind k) {
    std::uint32_t m = start;
    for (; m != NONE; m = nodes[m].parent) {
        const ElementKind mk = nodes.at(m).kind();
        if (target != NONE ? m == target : mk == k) break;
        if (mk == table || mk == body) return std::nullopt;
    }
    if (m == NONE) return std::nullopt;
    ctx.current = nodes[m].parent;
    std::uint32_t outer = NONE;  // the outermost copy so far
    for (std::uint32_t n = start; n != m; n = nodes[n].parent) {
        if (!in(kInline, nodes[n].kind())) continue;
        // The innermost copy goes under the current node; each further one wraps it.
        auto made = outer == NONE ? append_node(ctx.current, nodes[n].clone_payload()) : wrap_node(outer, n);
        if (!made) return made.error();
        if (outer == NONE) ctx.current = *made;
        outer = *made;
        ++element_counts[HEAD_BODY];
    }
    set_block_above(ctx.current);
    return std::nullopt;
}

Outcome Dom::close_inline(ElementKind k) {
    const std::uint32_t c = ctx.current;
    std::uint32_t m = c;
    for (; m != NONE; m = nodes[m].parent) {
        const ElementKind mk = nodes.at(m).kind();
        if (mk == k) break;
        if (mk == table || mk == body) return std::nullopt;
    }
    if (m == NONE) return std::nullopt;
    if (m == c) {
        ctx.current = nodes[m].parent;
        return std::nullopt;
    }

    // m's child on the path to c moves after m: what was opened inside m but
    // is still open keeps m's formatting only through copies of m.
    std::uint32_t moved = c;
    while (nodes[moved].parent != m) moved = nodes[moved].parent;
    {
        DomNode& an = nodes[moved];
        DomNode& mn = nodes[m];
        if (an.prev_sibling != NONE) nodes[an.prev_sibling].next_sibling = an.next_sibling;
        else mn.first_child = an.next_sibling;
        if (an.next_sibling != NONE) nodes[an.next_sibling].prev_sibling = an.prev_sibling;
        else mn.last_child = an.prev_sibling;
        --mn.child_count;
        const std::uint32_t gp = mn.parent;
        an.parent = gp;
        an.next_sibling = NONE;
        an.prev_sibling = NONE;
        if (gp != NONE) {
            DomNode& g = nodes[gp];
            an.prev_sibling = g.last_child;
            if (g.last_child != NONE) nodes[g.last_child].next_sibling = moved;
            else g.first_child = moved;
            g.last_child = moved;
            ++g.child_count;
        }
    }

    // Down the chain of last children from it to c, every earlier child is wrapped
    // in a copy of m; tables are never wrapped.
    std::uint32_t x = moved;
    std::uint32_t last = NONE;
    for (;;) {
        last = nodes[x].last_child;
        while (last != NONE && !eligible(nodes[last])) last = nodes[last].prev_sibling;
        if (last == NONE) {
            if (x == c) return std::nullopt;
            return HtmlError::status(STATUS_TREE_STATE);
        }
        for (std::uint32_t ch = nodes[x].first_child; ch != last;) {
            const std::uint32_t next = nodes[ch].next_sibling;
            if (eligible(nodes[ch])) {
                auto w = wrap_node(ch, m);
                if (!w) return w.error();
                ++element_counts[HEAD_BODY];
            }
            ch = next;
        }
        if (x == c) break;
        x = last;
    }
    auto w = wrap_node(last, m);
    if (!w) return w.error();
    ++element_counts[HEAD_BODY];
    return std::nullopt;
}

// ---- tables --------------------------------------------------------------------------

Outcome Dom::table_level(std::uint32_t level) {
    const std::uint32_t st = tbl.state;
    if (st == TABLE_NONE) return std::nullopt;
    if (level == TABLE_IN) {
        switch (st) {
        case TABLE_CAPTION:
            restore_saved();
            break;
        case TABLE_COLGROUP:
        case TABLE_ROW_GROUP:
            tbl.row_group_kind = 0;
            tbl.row_group = NONE;
            break;
        case TABLE_ROW:
            tbl.row_group = tbl.row = NONE;
            break;
        case TABLE_CELL:
            restore_saved();
            tbl.row_group = tbl.row = NONE;
            tbl.cell_kind = 0;
            tbl.cell = NONE;
            break;
        default:
            break;
        }
        tbl.state = TABLE_IN;
        return std::nullopt;
    }

    // Row group or row: from a caption or a colgroup go on as from the table level.
    switch (st) {
    case TABLE_CAPTION:
        restore_saved();
        break;
    case TABLE_COLGROUP:
        tbl.colgroup = NONE;
        break;
    case TABLE_ROW_GROUP:
        if (level == TABLE_ROW_GROUP) return std::nullopt;
        {
            auto tr_node = count_and_create(tbl.row_group, kind::tr);
            if (!tr_node) return tr_node.error();
            tbl.row = *tr_node;
            tbl.state = TABLE_ROW;
        }
        return std::nullopt;
    case TABLE_ROW:
        if (level == TABLE_ROW_GROUP) {
            tbl.row = NONE;
            tbl.state = TABLE_ROW_GROUP;
        }
        return std::nullopt;
    case TABLE_CELL:
        restore_saved();
        tbl.cell_kind = 0;
        tbl.cell = NONE;
        if (level == TABLE_ROW_GROUP) {
            tbl.row = NONE;
            tbl.state = TABLE_ROW_GROUP;
        } else {
            tbl.state = TABLE_ROW;
        }
        return std::nullopt;
    default:
        break;
    }
    // An implied tbody (its row-group kind stays as it was).
    auto tbody_node = count_and_create(tbl.table, kind::tbody);
    if (!tbody_node) return tbody_node.error();
    tbl.row_group = *tbody_node;
    tbl.state = TABLE_ROW_GROUP;
    if (level == TABLE_ROW) {
        auto tr_node = count_and_create(tbl.row_group, kind::tr);
        if (!tr_node) return tr_node.error();
        tbl.row = *tr_node;
        tbl.state = TABLE_ROW;
    }
    return std::nullopt;
}

void Dom::push_table_context() {
    if (tbl.state != TABLE_NONE) table_stack.push_back(TableContext{saved_ctx, tbl});
}

void Dom::pop_table_context() {
    if (table_stack.empty()) {
        tbl = TableFields{};
        saved_ctx.current = saved_ctx.block = NONE;
        saved_ctx.block_kind = 0;
        return;
    }
    saved_ctx = table_stack.back().saved;
    tbl = table_stack.back().table;
    table_stack.pop_back();
}

// ---- tag rules -----------------------------------------------------------------------

Outcome Dom::start_tag(ElementKind k) {
    switch (k) {
    case a:
    case option: {
        std::uint32_t& open = k == a ? ctx.open_a : ctx.open_option;
        if (open != NONE) {
            if (auto e = close_inline(k)) return e;
        }
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        ctx.current = *n;
        // close_inline may move the context, never the reference's owner
        (k == a ? ctx.open_a : ctx.open_option) = *n;
        return std::nullopt;
    }
    case abbr: case acronym: case b: case basefont: case bdo: case big: case cite: case code: case del: case dfn:
    case em: case font: case i: case ins: case kbd: case q: case s: case samp: case small: case span: case strike:
    case strong: case sub: case sup: case tt: case u: case var: case xmp: case select: {
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        ctx.current = *n;
        return std::nullopt;
    }
    case address: case blockquote: case center: case dd: case dir: case div: case dl: case dt: case h1: case h2:
    case h3: case h4: case h5: case h6: case hr: case li: case listing: case menu: case ol: case p: case pre:
    case ul: {
        if (auto e = block_walk(k)) return e;
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        ctx.current = ctx.block = *n;
        ctx.block_kind = k;
        return std::nullopt;
    }
    case br: case image: case img: case input: {
        auto n = count_and_create(ctx.current, k);
        return n ? Outcome{} : Outcome{n.error()};
    }
    case area:
    case frame: {
        const std::uint32_t parent = k == area ? open_map : open_frameset;
        if (parent == NONE) return std::nullopt;
        auto n = create(parent, k);
        return n ? Outcome{} : Outcome{n.error()};
    }
    case base: case link: case meta: case map: case frameset: {
        const std::uint32_t head = head_of(k);
        const std::uint32_t parent = k == frameset && open_frameset != NONE ? open_frameset : head;
        auto n = create(parent, k);
        if (!n) return n.error();
        ++element_counts[head];
        if (k == map) open_map = *n;
        if (k == frameset) open_frameset = *n;
        return std::nullopt;
    }
    case title:
    case style: {
        if (capture.active) return std::nullopt;
        auto n = create(head_of(k), k);
        if (!n) return n.error();
        ++element_counts[head_of(k)];
        capture = Capture{k, true, *n};
        return std::nullopt;
    }
    case comment: case noframes: case script: case server:
        if (!capture.active) capture = Capture{k, true, NONE};
        return std::nullopt;
    case body:
        if ((flags & DOM_FLAG_DETECT_CHARSET) && (flags & DOM_FLAG_CHARSET_DECLARED)) {
            return HtmlError::status(STATUS_CHARSET_RESTART);
        }
        last_kind = body;
        last_node = HEAD_BODY;
        return std::nullopt;
    case table: {
        switch (tbl.state) {
        case TABLE_NONE: break;
        case TABLE_CELL: push_table_context(); break;
        case TABLE_CAPTION:
            restore_saved();
            tbl.state = TABLE_NONE;
            break;
        default: drop_open_table(); break;
        }
        if (auto e = block_walk(k)) return e;
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        tbl.state = TABLE_IN;
        tbl.table = *n;
        return std::nullopt;
    }
    case caption: case colgroup: case tbody: case tfoot: case thead: {
        if (tbl.state == TABLE_NONE) return std::nullopt;
        if (auto e = table_level(TABLE_IN)) return e;
        auto n = count_and_create(tbl.table, k);
        if (!n) return n.error();
        if (k == caption) {
            saved_ctx = ctx;
            ctx.current = ctx.block = *n;
            ctx.block_kind = caption;
            tbl.state = TABLE_CAPTION;
        } else if (k == colgroup) {
            tbl.state = TABLE_COLGROUP;
            tbl.colgroup = *n;
        } else {
            tbl.row_group_kind = k;
            tbl.state = TABLE_ROW_GROUP;
            tbl.row_group = *n;
        }
        return std::nullopt;
    }
    case col: {
        std::uint32_t parent = tbl.table;
        switch (tbl.state) {
        case TABLE_NONE: return std::nullopt;
        case TABLE_IN: break;
        case TABLE_COLGROUP: parent = tbl.colgroup; break;
        default:
            if (auto e = table_level(TABLE_IN)) return e;
            break;
        }
        auto n = count_and_create(parent, k);
        return n ? Outcome{} : Outcome{n.error()};
    }
    case tr: {
        if (tbl.state == TABLE_NONE) return std::nullopt;
        if (tbl.state != TABLE_ROW_GROUP) {
            if (auto e = table_level(TABLE_ROW_GROUP)) return e;
        }
        auto n = count_and_create(tbl.row_group, k);
        if (!n) return n.error();
        tbl.state = TABLE_ROW;
        tbl.row = *n;
        return std::nullopt;
    }
    case td:
    case th: {
        if (tbl.state == TABLE_NONE) return std::nullopt;
        if (tbl.state != TABLE_ROW) {
            if (auto e = table_level(TABLE_ROW)) return e;
        }
        auto n = count_and_create(tbl.row, k);
        if (!n) return n.error();
        saved_ctx = ctx;
        ctx.current = ctx.block = *n;
        ctx.block_kind = tbl.cell_kind = k;
        tbl.state = TABLE_CELL;
        tbl.cell = *n;
        return std::nullopt;
    }
    default:
        return std::nullopt;  // no node: the tag's attributes are dropped
    }
}

Outcome Dom::end_tag(ElementKind k) {
    switch (k) {
    case a: case abbr: case acronym: case b: case basefont: case bdo: case big: case cite: case code: case del:
    case dfn: case em: case font: case i: case ins: case kbd: case q: case s: case samp: case small: case span:
    case strike: case strong: case sub: case sup: case tt: case u: case var: case xmp: case option:
        if (auto e = close_inline(k)) return e;
        if (k == option) ctx.open_option = NONE;
        if (k == a) ctx.open_a = NONE;
        return std::nullopt;
    case select:
        if (ctx.open_option != NONE) {
            if (auto e = close_inline(option)) return e;
            ctx.open_option = NONE;
        }
        return close_inline(select);
    case address: case blockquote: case center: case dd: case dir: case div: case dl: case dt: case h1: case h2:
    case h3: case h4: case h5: case h6: case li: case listing: case menu: case ol: case p: case pre: case ul:
        return close_to(ctx.current, NONE, k);
    case caption:
        if (tbl.state == TABLE_CAPTION) {
            if (auto e = table_level(TABLE_IN)) return e;
            saved_ctx = ctx;
        }
        return std::nullopt;
    case colgroup:
        if (tbl.state == TABLE_COLGROUP) return table_level(TABLE_IN);
        return std::nullopt;
    case comment: case noframes: case script: case server: case style: case title:
        if (capture.kind == k) capture = Capture{};
        return std::nullopt;
    case frameset:
        if (open_frameset != NONE) {
            const std::uint32_t up = nodes.at(open_frameset).parent;
            open_frameset = up == HEAD_FRAMESET ? NONE : up;
        }
        return std::nullopt;
    case map:
        open_map = NONE;
        return std::nullopt;
    case table:
        if (tbl.state == TABLE_NONE) return std::nullopt;
        if (tbl.state == TABLE_CELL) restore_saved();
        if (auto e = table_level(TABLE_IN)) return e;
        pop_table_context();
        return std::nullopt;
    case tbody: case tfoot: case thead:
        if (tbl.state >= TABLE_ROW_GROUP && tbl.row_group_kind == k) {
            if (tbl.state == TABLE_CELL) restore_saved();
            return table_level(TABLE_IN);
        }
        return std::nullopt;
    case td:
    case th:
        if (tbl.state == TABLE_CELL && tbl.cell_kind == k) {
            restore_saved();
            return table_level(TABLE_ROW);
        }
        return std::nullopt;
    case tr:
        if (tbl.state == TABLE_ROW || tbl.state == TABLE_CELL) {
            if (tbl.state == TABLE_CELL) restore_saved();
            return table_level(TABLE_ROW_GROUP);
        }
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

}  // namespace dom

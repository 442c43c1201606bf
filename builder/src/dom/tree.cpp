// Tree building: where each tag of a page goes. Lenient by design: a tag without
// a rule is dropped, and only the charset restart at body, an inline repair that
// cannot be followed, the node bound and the walk bound stop a parse.
//
// The rules search up from the current node: for the element an end tag closes, the
// nearest block, the nearest element that is not inline. Climbing one parent at a
// time costs the depth of the tree at every tag, and a page of a few hundred
// kilobytes can make the tree tens of thousands deep, so the searches are answered
// from the open path (dom.h) instead.
#include "dom/dom.h"

#include <algorithm>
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

// ---- the open path -------------------------------------------------------------------

Result<void> Dom::charge(std::size_t steps) {
    walk_steps += steps;
    if (walk_steps > walk_limit) return HtmlError::status(STATUS_TOO_MANY_STEPS);
    return {};
}

void Dom::path_push(std::uint32_t node, bool new_frame) {
    const auto at = static_cast<std::uint32_t>(path_.size());
    if (path_pos_.size() <= node) path_pos_.resize(nodes.size(), NONE);
    const ElementKind k = nodes[node].kind();
    PathEntry e{node, k, at, kind_top_[k], NONE, NONE, NONE, NONE, false};
    if (!new_frame && at != 0) {
        const std::uint32_t below = at - 1;  // the old top, live
        const PathEntry& b = path_[below];
        e.base = b.base;
        e.near_block = b.near_block;
        e.near_solid = b.near_solid == NONE || path_[b.near_solid].node != NONE ? b.near_solid : path_solid(below);
        if (nodes[b.node].child_count >= 2) path_mark(below);
    }
    if (in(kBlockWalk, k)) e.near_block = at;
    if (!in(kInline, k)) e.near_solid = at;
    kind_top_[k] = at;
    path_pos_[node] = at;
    path_.push_back(e);
}

void Dom::path_truncate(std::size_t size) {
    auto pop = [this] {
        const PathEntry& e = path_.back();
        if (e.node != NONE) {
            path_pos_[e.node] = NONE;
            kind_top_[e.kind] = e.prev_same;
        }
        if (e.multi) path_multi_.pop_back();  // the highest listed position
        path_.pop_back();
    };
    while (path_.size() > size) pop();
    while (!path_.empty() && path_.back().node == NONE) pop();
}

// Brings the path to the current node after a jump (a cell entered, a context
// restored). The steps taken up the tree are counted; a walk that meets a table or
// body, where every search stops, starts a new frame there, over the old ones.
Result<void> Dom::path_resync() {
    if (path_stale_) {
        path_stale_ = false;
        path_truncate(0);
    }
    const std::uint32_t current = ctx.current;
    if (current == NONE) {
        path_truncate(0);
        return {};
    }
    if (!path_.empty() && path_.back().node == current) return {};
    scratch_.clear();
    std::uint32_t joined = NONE;
    for (std::uint32_t n = current;;) {
        joined = path_pos(n);
        if (joined != NONE) break;
        if (auto e = charge(1); !e) return e;
        scratch_.push_back(n);
        const DomNode& d = nodes.at(n);
        if (d.kind() == table || d.kind() == body || d.parent == NONE) break;
        n = d.parent;
    }
    if (joined != NONE) path_truncate(joined + 1);
    for (std::size_t i = scratch_.size(); i-- > 0;) {
        path_push(scratch_[i], joined == NONE && i + 1 == scratch_.size());
    }
    return {};
}

// An inline repair took the element at `pos` out of the chain.
void Dom::path_kill(std::uint32_t pos) {
    PathEntry& e = path_[pos];
    path_unmark(pos);
    path_pos_[e.node] = NONE;
    kind_top_[e.kind] = e.prev_same;  // it was the highest of its kind
    e.node = NONE;
    e.skip_up = pos + 1;
    e.skip_down = pos - 1;  // never a frame's root, so never 0
}

// The node at `pos`, below the top, gained a child. (The top's children count once
// a node is pushed over it.)
void Dom::path_note_children(std::uint32_t pos) {
    if (nodes[path_[pos].node].child_count >= 2) path_mark(pos);
}

void Dom::path_mark(std::uint32_t pos) {
    if (path_[pos].multi) return;
    path_[pos].multi = true;
    path_multi_.insert(std::upper_bound(path_multi_.begin(), path_multi_.end(), pos), pos);
}

void Dom::path_unmark(std::uint32_t pos) {
    if (!path_[pos].multi) return;
    path_[pos].multi = false;
    path_multi_.erase(std::lower_bound(path_multi_.begin(), path_multi_.end(), pos));
}

// The nearest live position at or above `pos` (there is one: the top), or at or
// below it within its frame (the root never dies). Dead runs are shortened as they
// are crossed.
std::uint32_t Dom::path_live(std::uint32_t pos, bool up) {
    const auto skip = up ? &PathEntry::skip_up : &PathEntry::skip_down;
    while (path_[pos].node == NONE) {
        PathEntry& e = path_[pos];
        if (path_[e.*skip].node == NONE) e.*skip = path_[e.*skip].*skip;
        pos = e.*skip;
    }
    return pos;
}

// The nearest live entry at or below `pos`, in its frame, that is not inline. An
// entry can point at a select or option that died since: the answer is then the one
// below it, written back along the way.
std::uint32_t Dom::path_solid(std::uint32_t pos) {
    std::uint32_t found = path_[pos].near_solid;
    while (found != NONE && path_[found].node == NONE) found = path_[path_live(found, false)].near_solid;
    for (std::uint32_t at = pos; path_[at].near_solid != found;) {
        const std::uint32_t was = path_[at].near_solid;
        path_[at].near_solid = found;
        at = path_live(was, false);
    }
    return found;
}

// The position of `node` (or, for NONE, of the nearest element of kind k) when the
// search up from the current node reaches it before a table or body ends it; NONE
// otherwise. The path's top is the current node, and the search reaches exactly the
// top frame.
std::uint32_t Dom::path_find(std::uint32_t node, ElementKind k) const {
    if (path_.empty()) return NONE;
    const std::uint32_t at = node != NONE ? path_pos(node) : k < kind_top_.size() ? kind_top_[k] : NONE;
    return at == NONE || at < path_.back().base ? NONE : at;
}

// In the descent of an inline repair, a node on the path between the closed element
// (at `above`) and the current node that has a single child has nothing to wrap, and
// that child is the next node: go straight to the next node with more children, or
// to the current node.
std::uint32_t Dom::path_skip_single(std::uint32_t node, std::uint32_t above, std::uint32_t current) const {
    if (node == current || path_stale_) return node;
    const std::uint32_t at = path_pos(node);
    if (at == NONE || at <= above || nodes[node].child_count != 1) return node;
    const auto next = std::upper_bound(path_multi_.begin(), path_multi_.end(), at);
    const auto top = static_cast<std::uint32_t>(path_.size() - 1);
    return path_[next != path_multi_.end() && *next < top ? *next : top].node;
}

// The nearest node at or above `node` of a block-walk kind, or that is not inline
// (text included). Nodes on the path answer at once; other steps are counted.
Result<std::uint32_t> Dom::nearest_up(std::uint32_t node, Climb what) {
    std::uint32_t n = node;
    while (n != NONE) {
        const std::uint32_t at = path_stale_ ? NONE : path_pos(n);
        if (at != NONE) {
            const std::uint32_t found = what == Climb::BlockWalk ? path_[at].near_block : path_solid(at);
            if (found != NONE) return path_[found].node;
            n = nodes[path_[path_[at].base].node].parent;  // on past the frame's root
        } else {
            const DomNode& d = nodes.at(n);
            if (what == Climb::BlockWalk ? in(kBlockWalk, d.kind()) : !(d.element() && in(kInline, d.kind()))) {
                return n;
            }
            n = d.parent;
        }
        if (auto e = charge(1); !e) return e.error();
    }
    return NONE;
}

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

// A child of the current node becomes the current node.
void Dom::enter_child(std::uint32_t node) {
    ctx.current = node;
    if (!path_stale_ && !path_.empty() && path_.back().node == nodes[node].parent) path_push(node, false);
}

void Dom::restore_saved() { ctx = saved_ctx; }

void Dom::drop_open_table() {
    tbl.row_group = tbl.row = NONE;
    tbl.state = TABLE_NONE;
    tbl.table = tbl.colgroup = NONE;
    tbl.row_group_kind = 0;
}

Result<void> Dom::set_block_above(std::uint32_t n) {
    auto found = nearest_up(n, Climb::Solid);
    if (!found) return found.error();
    ctx.block = *found;
    if (*found == NONE) {
        ctx.block_kind = 0;
    } else if (const Element* e = nodes[*found].element()) {
        ctx.block_kind = e->kind;
    } else {
        ctx.block_kind =
            std::holds_alternative<Text8>(nodes[*found].payload) ? BLOCK_KIND_TEXT8 : BLOCK_KIND_TEXT_WIDE;
    }
    return {};
}

Result<void> Dom::block_walk(ElementKind k) {
    if (auto e = path_sync(); !e) return e;
    const std::uint32_t start = ctx.current;
    std::uint32_t last_closed = NONE;
    while (!stays_inside(k, ctx.block_kind)) {
        const std::uint32_t b = ctx.block;
        if (b == NONE || nodes.at(b).parent == NONE) break;  // nothing above to close into
        last_closed = b;
        ctx.current = nodes[b].parent;
        auto n = nearest_up(ctx.current, Climb::BlockWalk);
        if (!n) return n.error();
        ctx.block = *n;
        ctx.block_kind = *n == NONE ? 0 : nodes[*n].kind();
    }
    if (last_closed == NONE || start == NONE) return {};
    // Reopens the inline elements that were open inside the closed blocks; the path
    // still leads to where the walk started.
    const std::uint32_t at = path_find(last_closed, 0);
    return at == NONE ? Result<void>{} : close_at(at);
}

// ---- closing -------------------------------------------------------------------------

Result<void> Dom::close_to(std::uint32_t start, std::uint32_t target, ElementKind k) {
    if (auto e = path_sync(); !e) return e;
    if (start == NONE) return {};
    if (start != ctx.current) return close_to_by_climbing(start, target, k);
    const std::uint32_t at = path_find(target, k);
    return at == NONE ? Result<void>{} : close_at(at);
}

// Closes the element at path position `pos`: the current node becomes its parent,
// and the inline elements open inside it are reopened there.
Result<void> Dom::close_at(std::uint32_t pos) {
    scratch_.clear();
    for (std::size_t at = path_.size() - 1; at > pos; --at) {
        if (path_[at].node != NONE && in(kInline, path_[at].kind)) scratch_.push_back(path_[at].node);
    }
    const std::uint32_t parent = nodes[path_[pos].node].parent;
    const std::uint32_t parent_at = path_pos(parent);
    path_truncate(parent_at != NONE ? parent_at + 1 : pos);
    return reopen(parent);
}

// A start node that is not the current node: the search climbs.
Result<void> Dom::close_to_by_climbing(std::uint32_t start, std::uint32_t target, ElementKind k) {
    scratch_.clear();
    std::uint32_t m = start;
    for (; m != NONE; m = nodes[m].parent) {
        const ElementKind mk = nodes.at(m).kind();
        if (target != NONE ? m == target : mk == k) break;
        if (mk == table || mk == body) return {};
        if (in(kInline, mk)) scratch_.push_back(m);
        if (auto e = charge(1); !e) return e;
    }
    if (m == NONE) return {};
    return reopen(nodes[m].parent);
}

// Copies of the inline elements listed in scratch_ (innermost first) under `parent`:
// the innermost is created there and becomes the current node, each further one
// wraps the copy before it.
Result<void> Dom::reopen(std::uint32_t parent) {
    ctx.current = parent;
    scratch2_.clear();
    std::uint32_t outer = NONE;  // the outermost copy so far
    for (std::uint32_t n : scratch_) {
        auto made = outer == NONE ? append_node(ctx.current, nodes[n].clone_payload()) : wrap_node(outer, n);
        if (!made) return made.error();
        if (outer == NONE) ctx.current = *made;
        outer = *made;
        scratch2_.push_back(outer);
        ++element_counts[HEAD_BODY];
    }
    if (!path_stale_ && !path_.empty() && path_.back().node == parent) {
        for (std::size_t i = scratch2_.size(); i-- > 0;) path_push(scratch2_[i], false);
    }
    return set_block_above(ctx.current);
}

Result<void> Dom::close_inline(ElementKind k) {
    if (auto e = path_sync(); !e) return e;
    const std::uint32_t c = ctx.current;
    const std::uint32_t at = path_find(NONE, k);
    if (at == NONE) return {};
    const std::uint32_t m = path_[at].node;
    if (m == c) {
        ctx.current = nodes[m].parent;
        const std::uint32_t up = path_pos(ctx.current);
        path_truncate(up != NONE ? up + 1 : at);
        return {};
    }

    // m's child on the path to c moves after m: what was opened inside m but
    // is still open keeps m's formatting only through copies of m.
    const std::uint32_t moved = path_[path_live(at + 1, true)].node;
    const std::uint32_t gp = nodes[m].parent;
    {
        DomNode& an = nodes[moved];
        DomNode& mn = nodes[m];
        if (an.prev_sibling != NONE) nodes[an.prev_sibling].next_sibling = an.next_sibling;
        else mn.first_child = an.next_sibling;
        if (an.next_sibling != NONE) nodes[an.next_sibling].prev_sibling = an.prev_sibling;
        else mn.last_child = an.prev_sibling;
        --mn.child_count;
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
    if (path_[at].base == at) {
        path_stale_ = true;  // m was a frame's root: that chain is broken
    } else {
        path_kill(at);
        if (const std::uint32_t g = path_pos(gp); g != NONE) path_note_children(g);
    }

    // Down the chain of last children from it to c, every earlier child is wrapped
    // in a copy of m; tables are never wrapped.
    std::uint32_t x = moved;
    std::uint32_t last = NONE;
    for (;;) {
        x = path_skip_single(x, at, c);
        last = nodes[x].last_child;
        while (last != NONE && !eligible(nodes[last])) {
            if (auto e = charge(1); !e) return e;
            last = nodes[last].prev_sibling;
        }
        if (last == NONE) {
            if (x == c) return {};
            return HtmlError::status(STATUS_TREE_STATE);
        }
        for (std::uint32_t ch = nodes[x].first_child; ch != last;) {
            const std::uint32_t next = nodes[ch].next_sibling;
            if (eligible(nodes[ch])) {
                auto w = wrap_node(ch, m);
                if (!w) return w.error();
                ++element_counts[HEAD_BODY];
            } else if (auto e = charge(1); !e) {
                return e;
            }
            ch = next;
        }
        if (x == c) break;
        if (path_pos(last) == NONE) {
            if (auto e = charge(1); !e) return e;  // the chain has left the path
        }
        x = last;
    }
    auto w = wrap_node(last, m);
    if (!w) return w.error();
    ++element_counts[HEAD_BODY];
    return {};
}

// ---- tables --------------------------------------------------------------------------

Result<void> Dom::table_level(std::uint32_t level) {
    const std::uint32_t st = tbl.state;
    if (st == TABLE_NONE) return {};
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
        return {};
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
        if (level == TABLE_ROW_GROUP) return {};
        {
            auto tr_node = count_and_create(tbl.row_group, kind::tr);
            if (!tr_node) return tr_node.error();
            tbl.row = *tr_node;
            tbl.state = TABLE_ROW;
        }
        return {};
    case TABLE_ROW:
        if (level == TABLE_ROW_GROUP) {
            tbl.row = NONE;
            tbl.state = TABLE_ROW_GROUP;
        }
        return {};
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
        return {};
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
    return {};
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

Result<void> Dom::start_tag(ElementKind k) {
    switch (k) {
    case a:
    case option: {
        std::uint32_t& open = k == a ? ctx.open_a : ctx.open_option;
        if (open != NONE) {
            if (auto e = close_inline(k); !e) return e;
        }
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        enter_child(*n);
        // close_inline may move the context, never the reference's owner
        (k == a ? ctx.open_a : ctx.open_option) = *n;
        return {};
    }
    case abbr: case acronym: case b: case basefont: case bdo: case big: case cite: case code: case del: case dfn:
    case em: case font: case i: case ins: case kbd: case q: case s: case samp: case small: case span: case strike:
    case strong: case sub: case sup: case tt: case u: case var: case xmp: case select: {
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        enter_child(*n);
        return {};
    }
    case address: case blockquote: case center: case dd: case dir: case div: case dl: case dt: case h1: case h2:
    case h3: case h4: case h5: case h6: case hr: case li: case listing: case menu: case ol: case p: case pre:
    case ul: {
        if (auto e = block_walk(k); !e) return e;
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        enter_child(*n);
        ctx.block = *n;
        ctx.block_kind = k;
        return {};
    }
    case br: case image: case img: case input: {
        auto n = count_and_create(ctx.current, k);
        return n ? Result<void>{} : Result<void>{n.error()};
    }
    case area:
    case frame: {
        const std::uint32_t parent = k == area ? open_map : open_frameset;
        if (parent == NONE) return {};
        auto n = create(parent, k);
        return n ? Result<void>{} : Result<void>{n.error()};
    }
    case base: case link: case meta: case map: case frameset: {
        const std::uint32_t head = head_of(k);
        const std::uint32_t parent = k == frameset && open_frameset != NONE ? open_frameset : head;
        auto n = create(parent, k);
        if (!n) return n.error();
        ++element_counts[head];
        if (k == map) open_map = *n;
        if (k == frameset) open_frameset = *n;
        return {};
    }
    case title:
    case style: {
        if (capture.active) return {};
        auto n = create(head_of(k), k);
        if (!n) return n.error();
        ++element_counts[head_of(k)];
        capture = Capture{k, true, *n};
        return {};
    }
    case comment: case noframes: case script: case server:
        if (!capture.active) capture = Capture{k, true, NONE};
        return {};
    case body:
        if ((flags & DOM_FLAG_DETECT_CHARSET) && (flags & DOM_FLAG_CHARSET_DECLARED)) {
            return HtmlError::status(STATUS_CHARSET_RESTART);
        }
        last_kind = body;
        last_node = HEAD_BODY;
        return {};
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
        if (auto e = block_walk(k); !e) return e;
        auto n = count_and_create(ctx.current, k);
        if (!n) return n.error();
        tbl.state = TABLE_IN;
        tbl.table = *n;
        return {};
    }
    case caption: case colgroup: case tbody: case tfoot: case thead: {
        if (tbl.state == TABLE_NONE) return {};
        if (auto e = table_level(TABLE_IN); !e) return e;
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
        return {};
    }
    case col: {
        std::uint32_t parent = tbl.table;
        switch (tbl.state) {
        case TABLE_NONE: return {};
        case TABLE_IN: break;
        case TABLE_COLGROUP: parent = tbl.colgroup; break;
        default:
            if (auto e = table_level(TABLE_IN); !e) return e;
            break;
        }
        auto n = count_and_create(parent, k);
        return n ? Result<void>{} : Result<void>{n.error()};
    }
    case tr: {
        if (tbl.state == TABLE_NONE) return {};
        if (tbl.state != TABLE_ROW_GROUP) {
            if (auto e = table_level(TABLE_ROW_GROUP); !e) return e;
        }
        auto n = count_and_create(tbl.row_group, k);
        if (!n) return n.error();
        tbl.state = TABLE_ROW;
        tbl.row = *n;
        return {};
    }
    case td:
    case th: {
        if (tbl.state == TABLE_NONE) return {};
        if (tbl.state != TABLE_ROW) {
            if (auto e = table_level(TABLE_ROW); !e) return e;
        }
        auto n = count_and_create(tbl.row, k);
        if (!n) return n.error();
        saved_ctx = ctx;
        ctx.current = ctx.block = *n;
        ctx.block_kind = tbl.cell_kind = k;
        tbl.state = TABLE_CELL;
        tbl.cell = *n;
        return {};
    }
    default:
        return {};  // no node: the tag's attributes are dropped
    }
}

Result<void> Dom::end_tag(ElementKind k) {
    switch (k) {
    case a: case abbr: case acronym: case b: case basefont: case bdo: case big: case cite: case code: case del:
    case dfn: case em: case font: case i: case ins: case kbd: case q: case s: case samp: case small: case span:
    case strike: case strong: case sub: case sup: case tt: case u: case var: case xmp: case option:
        if (auto e = close_inline(k); !e) return e;
        if (k == option) ctx.open_option = NONE;
        if (k == a) ctx.open_a = NONE;
        return {};
    case select:
        if (ctx.open_option != NONE) {
            if (auto e = close_inline(option); !e) return e;
            ctx.open_option = NONE;
        }
        return close_inline(select);
    case address: case blockquote: case center: case dd: case dir: case div: case dl: case dt: case h1: case h2:
    case h3: case h4: case h5: case h6: case li: case listing: case menu: case ol: case p: case pre: case ul:
        return close_to(ctx.current, NONE, k);
    case caption:
        if (tbl.state == TABLE_CAPTION) {
            if (auto e = table_level(TABLE_IN); !e) return e;
            saved_ctx = ctx;
        }
        return {};
    case colgroup:
        if (tbl.state == TABLE_COLGROUP) return table_level(TABLE_IN);
        return {};
    case comment: case noframes: case script: case server: case style: case title:
        if (capture.kind == k) capture = Capture{};
        return {};
    case frameset:
        if (open_frameset != NONE) {
            const std::uint32_t up = nodes.at(open_frameset).parent;
            open_frameset = up == HEAD_FRAMESET ? NONE : up;
        }
        return {};
    case map:
        open_map = NONE;
        return {};
    case table:
        if (tbl.state == TABLE_NONE) return {};
        if (tbl.state == TABLE_CELL) restore_saved();
        if (auto e = table_level(TABLE_IN); !e) return e;
        pop_table_context();
        return {};
    case tbody: case tfoot: case thead:
        if (tbl.state >= TABLE_ROW_GROUP && tbl.row_group_kind == k) {
            if (tbl.state == TABLE_CELL) restore_saved();
            return table_level(TABLE_IN);
        }
        return {};
    case td:
    case th:
        if (tbl.state == TABLE_CELL && tbl.cell_kind == k) {
            restore_saved();
            return table_level(TABLE_ROW);
        }
        return {};
    case tr:
        if (tbl.state == TABLE_ROW || tbl.state == TABLE_CELL) {
            if (tbl.state == TABLE_CELL) restore_saved();
            return table_level(TABLE_ROW_GROUP);
        }
        return {};
    default:
        return {};
    }
}

}  // namespace dom

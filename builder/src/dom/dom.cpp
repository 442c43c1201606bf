/*
 * Keeps one HTML page's tree as a single vector of nodes linked by index, and adds nodes under the
 * node-count and byte bounds while keeping the builder's open path informed. append_node checks
 * both bounds, grows the array, links the new node as its parent's last child, and notes the
 * parent on the path when that parent sits below the current node. wrap_node uses append_node to
 * put a copy of another node's payload between a node and its parent. The text flushes extend the
 * open text node of the same width, or else start a new one. The bounds stay at their maxima until
 * set_node_budget lowers them.
 */
#include "dom/dom.h"

#include "sys/huge_pages.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace dom {

namespace {

// The node array doubles as it fills. Past the large-page minimum each larger array is a
// fresh mapping, faulted in 4 KiB at a time on every parse, and those faults (not the
// tree's steps) were what a page of a million nodes waited for: the larger array asks
// for large pages before the nodes move into it.
void grow(std::vector<DomNode>& nodes) {
    // The capacity is at least 64 slots, and otherwise doubles. Below the large-page minimum a
    // plain reserve is enough. Above it, the elements move into a vector that was advised first,
    // and after the swap the old storage is freed along with larger.
    const std::size_t want = std::max<std::size_t>(64, 2 * nodes.capacity());
    if (want * sizeof(DomNode) < sys::HUGE_PAGE_MIN_BYTES) {
        nodes.reserve(want);
        return;
    }
    std::vector<DomNode> larger;
    larger.reserve(want);
    sys::advise_huge_pages(larger.data(), want * sizeof(DomNode));
    larger.insert(larger.end(), std::make_move_iterator(nodes.begin()), std::make_move_iterator(nodes.end()));
    nodes.swap(larger);
}

}  // namespace

Dom::Dom() {
    static constexpr ElementKind kHeadKinds[HEAD_COUNT] = {kind::title, kind::meta,  kind::base,     kind::link,
                                                           kind::style, kind::map,   kind::frameset, kind::body};
    // The eight head nodes go in at indices 0 to 7, in the order of the HEAD_ constants. The path
    // starts with the body as the root of its first frame.
    nodes.reserve(64);
    for (ElementKind k : kHeadKinds) nodes.push_back(DomNode{Element{{}, k}});
    kind_top_.fill(NONE);
    path_push(ctx.current, true);
}

void Dom::set_node_budget(std::size_t input_bytes) {
    // Inputs of room bytes or more would reach MAX_NODES anyway, so they take it directly and the
    // product is never formed. Nodes already present count too: 1000 bytes over the 8 head nodes
    // give 8 + 4000 + 4096 = 8104 nodes, and a walk bound of 1000 * 16 + 65536 = 81536 steps.
    const std::size_t room = (MAX_NODES - NODES_EXTRA) / NODES_PER_INPUT_BYTE;
    node_limit = input_bytes >= room ? MAX_NODES
                                     : std::min(MAX_NODES, nodes.size() + input_bytes * NODES_PER_INPUT_BYTE + NODES_EXTRA);
    const std::size_t walk_room = (SIZE_MAX - WALK_STEPS_EXTRA) / WALK_STEPS_PER_INPUT_BYTE;
    walk_limit = input_bytes >= walk_room ? SIZE_MAX : input_bytes * WALK_STEPS_PER_INPUT_BYTE + WALK_STEPS_EXTRA;
}

Result<std::uint32_t> Dom::append_node(std::uint32_t parent, NodePayload payload) {
    if (nodes.size() >= node_limit) return HtmlError::status(STATUS_TOO_MANY_NODES);
    // An element's cost adds each attribute's struct and string bytes, so every reopened copy pays
    // again for the attributes it repeats.
    std::size_t cost = sizeof(DomNode);
    if (const auto* e = std::get_if<Element>(&payload))
        for (const DomAttribute& a : e->attributes) cost += sizeof(DomAttribute) + a.name.size() + a.value.size();
    // The check is written against the remaining room, so tree_bytes + cost is never formed and
    // cannot overflow. The min keeps the room at 0 if tree_bytes already exceeds the limit.
    if (cost > tree_byte_limit - std::min(tree_bytes, tree_byte_limit)) return HtmlError::status(STATUS_TOO_MANY_NODES);
    tree_bytes += cost;
    const auto index = static_cast<std::uint32_t>(nodes.size());
    // Growing here, before push_back, sends every reallocation through grow and its large-page
    // advice.
    if (nodes.size() == nodes.capacity()) grow(nodes);
    nodes.push_back(DomNode{std::move(payload)});
    if (parent != NONE) {
        // The references are taken after push_back, because that call may have moved the array.
        // The new node's prev_sibling is the old last child; when there was none, the new node is
        // also the first child.
        DomNode& p = nodes.at(parent);
        DomNode& n = nodes.back();
        n.parent = parent;
        n.prev_sibling = p.last_child;
        if (p.last_child != NONE) {
            nodes[p.last_child].next_sibling = index;
        } else {
            p.first_child = index;
        }
        p.last_child = index;
        ++p.child_count;
        if (parent != ctx.current) {  // content of the current node counts once a node is pushed over it
            if (const std::uint32_t at = path_pos(parent); at != NONE) path_note_children(at);
        }
    }
    return index;
}

void Dom::extend_text_node(std::uint32_t node, const NodePayload& piece) {
    NodePayload& target = nodes.at(node).payload;
    if (auto* t = std::get_if<Text8>(&target)) {
        if (auto* p = std::get_if<Text8>(&piece)) t->chars += p->chars;
    } else if (auto* t = std::get_if<TextWide>(&target)) {
        if (auto* p = std::get_if<TextWide>(&piece)) t->chars.insert(t->chars.end(), p->chars.begin(), p->chars.end());
    }
}

Result<std::uint32_t> Dom::wrap_node(std::uint32_t node, std::uint32_t templ) {
    // The wrapper is appended detached and spliced in by hand, and the references below are taken
    // only after that append, which may reallocate. The wrapper takes over node's parent and
    // sibling links, so the parent's child_count stays the same. Node ends up as its only child,
    // with no siblings.
    auto made = append_node(NONE, nodes.at(templ).clone_payload());
    if (!made) return made;
    const std::uint32_t w = *made;
    if (path_pos(node) != NONE) path_stale_ = true;  // the path no longer leads to its top
    DomNode& n = nodes.at(node);
    DomNode& c = nodes[w];
    c.parent = n.parent;
    c.prev_sibling = n.prev_sibling;
    c.next_sibling = n.next_sibling;
    c.first_child = c.last_child = node;
    c.child_count = 1;
    if (n.prev_sibling != NONE) nodes[n.prev_sibling].next_sibling = w;
    if (n.next_sibling != NONE) nodes[n.next_sibling].prev_sibling = w;
    if (n.parent != NONE) {
        DomNode& p = nodes[n.parent];
        if (p.first_child == node) p.first_child = w;
        if (p.last_child == node) p.last_child = w;
    }
    n.parent = w;
    n.prev_sibling = n.next_sibling = NONE;
    return w;
}

// A nonzero id compares ids only. An id of 0 compares raw bytes, and only against attributes whose
// id is also 0.
const DomAttribute* first_attribute(const Element& e, AttributeId id, std::string_view name) {
    for (const DomAttribute& a : e.attributes)
        if (id != 0 ? a.id == id : (a.id == 0 && a.name == name)) return &a;
    return nullptr;
}

std::optional<std::size_t> Dom::find_attribute(std::span<const DomNode> nodes, std::uint32_t node,
                                               std::string_view name) {
    if (node >= nodes.size()) throw std::out_of_range("dom: attribute lookup past the node array");
    const Element* e = nodes[node].element();
    if (!e) return std::nullopt;
    const DomAttribute* a = first_attribute(*e, attribute_id(name), name);
    if (!a) return std::nullopt;
    // The index is the pointer's distance from the start of the attribute vector.
    return static_cast<std::size_t>(a - e->attributes.data());
}

std::optional<std::string> Dom::attribute_value(std::uint32_t node, std::string_view name) const {
    auto i = find_attribute(nodes, node, name);
    if (!i) return std::nullopt;
    return nodes[node].element()->attributes[*i].value;
}

std::vector<std::uint32_t> Dom::children(std::span<const DomNode> nodes, std::uint32_t node) {
    if (node >= nodes.size()) throw std::out_of_range("dom: children of a node past the node array");
    std::vector<std::uint32_t> out;
    // child_count sizes the vector, and the walk follows next_sibling links from first_child.
    out.reserve(nodes[node].child_count);
    for (std::uint32_t c = nodes[node].first_child; c != NONE; c = nodes[c].next_sibling) out.push_back(c);
    return out;
}

std::uint32_t Dom::text_parent() const {
    // Tables, sections and rows are never the current node: text between table
    // parts goes to the node that was current when the table started.
    return capture.active ? capture.target : ctx.current;
}

Result<void> Dom::add_text8(std::string_view piece) {
    if (piece.empty()) return {};
    // A narrow piece is added to the open text node only when that node is narrow, so "ab" then
    // "cd" make one node "abcd". After a wide node, a new Text8 starts where text goes and becomes
    // the open node. A capture whose target is NONE yields a detached node.
    if (open_text != NONE && !open_text_wide) {
        std::get<Text8>(nodes[open_text].payload).chars += piece;
        return {};
    }
    auto made = append_node(text_parent(), Text8{std::string(piece)});
    if (!made) return made.error();
    open_text = *made;
    open_text_wide = false;
    return {};
}

Result<void> Dom::add_text_wide(std::span<const std::uint32_t> piece) {
    if (piece.empty()) return {};
    // This mirrors add_text8: the open node is extended only when it is wide.
    if (open_text != NONE && open_text_wide) {
        auto& chars = std::get<TextWide>(nodes[open_text].payload).chars;
        chars.insert(chars.end(), piece.begin(), piece.end());
        return {};
    }
    auto made = append_node(text_parent(), TextWide{{piece.begin(), piece.end()}});
    if (!made) return made.error();
    open_text = *made;
    open_text_wide = true;
    return {};
}

}  // namespace dom

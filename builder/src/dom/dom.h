// The document tree of one HTML page, which is also the state of the tree builder
// that fills it. Nodes live in one array and refer to one another by index; NONE
// means no node. Eight head nodes (title, meta, base, link, style, map, frameset,
// body) sit at indices 0 to 7 and never move; head elements hang under their head
// node, all body content under the body node.
//
// A Dom is built on one thread and owned by its caller; it holds no shared state.
// Indices handed to the lookups must be below the node count: an index past the
// array is a caller's bug and throws std::out_of_range (a program error).
#pragma once

#include "dom/error.h"
#include "dom/names.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace dom {

inline constexpr std::uint32_t NONE = 0xFFFFFFFFu;

// Dom::flags
inline constexpr std::uint32_t DOM_FLAG_DETECT_CHARSET = 2;    // meta elements are examined for a declared charset
inline constexpr std::uint32_t DOM_FLAG_CHARSET_DECLARED = 4;  // a meta declared a charset other than the known one
inline constexpr std::uint32_t DOM_FLAG_HAS_ID = 8;            // some start tag carried an id attribute
inline constexpr std::uint32_t DOM_FLAG_RESERVED = 1;          // never set here; cleared for a second pass

// Head node indices (and the order of Dom::element_counts).
inline constexpr std::uint32_t HEAD_TITLE = 0, HEAD_META = 1, HEAD_BASE = 2, HEAD_LINK = 3, HEAD_STYLE = 4,
                               HEAD_MAP = 5, HEAD_FRAMESET = 6, HEAD_BODY = 7;
inline constexpr std::size_t HEAD_COUNT = 8;

// Block kinds given to a text node met as the nearest non-inline node.
inline constexpr std::uint32_t BLOCK_KIND_TEXT8 = 0x80000001u;
inline constexpr std::uint32_t BLOCK_KIND_TEXT_WIDE = 0x80000002u;

// The node bound: a crafted page can make the inline repairs copy far more nodes
// than it has bytes, so a parse stops (STATUS_TOO_MANY_NODES) past this many nodes
// per input byte, plus a constant. Real pages make under 0.1 node per byte, dense
// hand-written markup about 0.6.
inline constexpr std::size_t NODES_PER_INPUT_BYTE = 4;
inline constexpr std::size_t NODES_EXTRA = 4096;
inline constexpr std::size_t MAX_NODES = 0xFFFFFF00u;  // indices stay clear of NONE
// The node bound alone lets a 64 MiB page hold a quarter of a billion nodes,
// each reopened copy with its attributes: many gigabytes. Whatever the input's
// size, a tree stops (STATUS_TOO_MANY_NODES) once its nodes and the attribute
// bytes they were created with pass this; real 64 MiB pages stay well below.
inline constexpr std::size_t MAX_TREE_BYTES = std::size_t{1} << 30;

// The walk bound: the few tree walks that the open path cannot answer at once
// (entering a cell, skipping tables beside a repaired chain, jumps to nodes off the
// path) are counted, and a parse stops (STATUS_TOO_MANY_STEPS) past this many per
// input byte, plus a constant, so that no crafted page can hold the loader. Real
// pages take under 0.1 step per byte, a page of nothing but cells about 1.
inline constexpr std::size_t WALK_STEPS_PER_INPUT_BYTE = 16;
inline constexpr std::size_t WALK_STEPS_EXTRA = 1u << 16;

struct DomAttribute {
    std::string name;   // empty for a known attribute; the raw bytes as read for an unknown one
    std::string value;  // UTF-8; characters below 256 as their code point
    AttributeId id = 0;
    friend bool operator==(const DomAttribute&, const DomAttribute&) = default;
};

struct Element {
    std::vector<DomAttribute> attributes;  // in reading order
    ElementKind kind = 0;
    friend bool operator==(const Element&, const Element&) = default;
};

// The element's first attribute named `name`, whose id in the attribute table
// is `id` (0 for a name outside it): a known name by its id, an unknown one by
// its raw bytes exactly.
const DomAttribute* first_attribute(const Element& e, AttributeId id, std::string_view name);

// Characters below 256 (never 0): code points, or the page's bytes as they stand
// when the tree was built from bytes.
struct Text8 {
    std::string chars;
    friend bool operator==(const Text8&, const Text8&) = default;
};

// Characters of 256 and above as read: 16-bit units, or character reference
// values (which may pass 0x10FFFF).
struct TextWide {
    std::vector<std::uint32_t> chars;
    friend bool operator==(const TextWide&, const TextWide&) = default;
};

using NodePayload = std::variant<Element, Text8, TextWide>;

struct DomNode {
    NodePayload payload;
    std::uint32_t parent = NONE;
    std::uint32_t first_child = NONE;
    std::uint32_t last_child = NONE;
    std::uint32_t child_count = 0;
    std::uint32_t prev_sibling = NONE;
    std::uint32_t next_sibling = NONE;

    const Element* element() const { return std::get_if<Element>(&payload); }
    // The element kind; 0 for a text node.
    ElementKind kind() const {
        const Element* e = element();
        return e ? e->kind : 0;
    }
    // A copy of the payload (an element's kind and attributes) for a reopened copy.
    NodePayload clone_payload() const { return payload; }
};

struct InsertionContext {
    std::uint32_t current = NONE;     // where content goes
    std::uint32_t block = NONE;       // nearest block element at or above the current node
    std::uint32_t block_kind = 0;     // its kind (or a BLOCK_KIND_TEXT… value)
    std::uint32_t open_a = NONE;      // the a element open for content
    std::uint32_t open_option = NONE;
    friend bool operator==(const InsertionContext&, const InsertionContext&) = default;
};

// Table states
inline constexpr std::uint32_t TABLE_NONE = 0, TABLE_IN = 1, TABLE_CAPTION = 2, TABLE_COLGROUP = 3,
                               TABLE_ROW_GROUP = 4, TABLE_ROW = 5, TABLE_CELL = 6;

struct TableFields {
    std::uint32_t state = TABLE_NONE;
    std::uint32_t table = NONE;
    std::uint32_t colgroup = NONE;
    std::uint32_t row_group_kind = 0;
    std::uint32_t row_group = NONE;
    std::uint32_t row = NONE;
    std::uint32_t cell_kind = 0;
    std::uint32_t cell = NONE;
    friend bool operator==(const TableFields&, const TableFields&) = default;
};

// An enclosing table while a table inside one of its cells is built.
struct TableContext {
    InsertionContext saved;
    TableFields table;
};

struct Capture {
    std::uint32_t kind = 0;
    bool active = false;
    std::uint32_t target = NONE;  // NONE: the captured text is kept out of the tree
};

class Dom {
public:
    // A tree holding only the eight head nodes, in its initial state.
    Dom();

    // ---- the tree ----
    std::vector<DomNode> nodes;
    std::vector<TableContext> table_stack;
    std::optional<std::uint32_t> declared_charset;  // IANA MIBenum
    std::array<std::uint32_t, HEAD_COUNT> head_nodes{0, 1, 2, 3, 4, 5, 6, 7};
    std::array<std::uint32_t, HEAD_COUNT> element_counts{};  // elements created per head group
    std::uint32_t flags = 0;
    std::uint32_t input_charset = 0;  // MIBenum of the text the tree was built from; 0 for undecoded bytes

    // ---- the builder's state ----
    Capture capture;
    ElementKind last_kind = 0;  // the element created for the tag being read
    std::uint32_t last_node = NONE;
    AttributeId current_attr_id = 0;  // the attribute whose value is being read
    std::uint32_t current_attr_index = NONE;
    bool open_text_wide = false;
    std::uint32_t open_text = NONE;  // the text node that flushes extend
    std::uint32_t open_map = NONE;
    std::uint32_t open_frameset = NONE;
    InsertionContext ctx{HEAD_BODY, HEAD_BODY, kind::body, NONE, NONE};
    InsertionContext saved_ctx{NONE, NONE, 0, NONE, NONE};
    TableFields tbl;  // the table being built
    std::size_t node_limit = MAX_NODES;
    std::size_t tree_byte_limit = MAX_TREE_BYTES;
    std::size_t tree_bytes = 0;  // counted as MAX_TREE_BYTES counts
    std::size_t walk_limit = SIZE_MAX;  // tree walk steps allowed
    std::size_t walk_steps = 0;         // tree walk steps taken so far

    // Sets the node and walk bounds for an input of this many bytes.
    void set_node_budget(std::size_t input_bytes);

    // ---- nodes ----
    // Appends a node as the last child of `parent`, or detached with NONE; its
    // index, or STATUS_TOO_MANY_NODES past the node bound.
    Result<std::uint32_t> append_node(std::uint32_t parent, NodePayload payload);
    // Appends a piece to a text node of the same width; other pairings do nothing.
    void extend_text_node(std::uint32_t node, const NodePayload& piece);
    // Puts a new node with a copy of `templ`'s payload in the place of `node`,
    // which becomes its only child. The new index.
    Result<std::uint32_t> wrap_node(std::uint32_t node, std::uint32_t templ);

    // The index of the first attribute of `node` matching `name`: a known name by
    // its id (any case), an unknown one by its raw bytes exactly.
    static std::optional<std::size_t> find_attribute(std::span<const DomNode> nodes, std::uint32_t node,
                                                     std::string_view name);
    // A copy of that attribute's value.
    std::optional<std::string> attribute_value(std::uint32_t node, std::string_view name) const;
    // The node's children in document order.
    static std::vector<std::uint32_t> children(std::span<const DomNode> nodes, std::uint32_t node);

    // ---- tree building (called by the tokenizer) ----
    // The start-tag rule of `k`, before the tag's attributes are read.
    Result<void> start_tag(ElementKind k);
    // The end-tag rule of `k`: an end tag, or a start tag closed by "/>".
    Result<void> end_tag(ElementKind k);
    Result<void> close_inline(ElementKind k);
    Result<void> close_to(std::uint32_t start, std::uint32_t target, ElementKind k);
    Result<void> table_level(std::uint32_t level);
    void push_table_context();
    void pop_table_context();

    // Text flushes: extend the open text node of the same width, or start one
    // where text goes (the capture's target, or the current node).
    Result<void> add_text8(std::string_view piece);
    Result<void> add_text_wide(std::span<const std::uint32_t> piece);

private:
    Result<std::uint32_t> create(std::uint32_t parent, ElementKind k);
    Result<std::uint32_t> count_and_create(std::uint32_t parent, ElementKind k);
    void enter_child(std::uint32_t node);
    Result<void> block_walk(ElementKind k);
    Result<void> set_block_above(std::uint32_t node);
    Result<void> close_at(std::uint32_t pos);
    Result<void> close_to_by_climbing(std::uint32_t start, std::uint32_t target, ElementKind k);
    Result<void> reopen(std::uint32_t parent);
    void drop_open_table();
    void restore_saved();
    std::uint32_t text_parent() const;

    // ---- the open path ----
    // The ancestors of the current node, root first, so that the searches up the
    // tree are answered here instead of by climbing it. The path is kept in frames:
    // each is a true chain of ancestors from its root (a table, or a node without a
    // parent) up to its top; the frames under the top one are where the builder
    // returns when a cell or caption ends. Tables and body, where the searches stop,
    // only ever root a frame. An element that an inline repair takes out of the chain
    // leaves a dead entry, skipped until the path shrinks below it.
    struct PathEntry {
        std::uint32_t node;        // NONE when dead
        std::uint32_t kind;
        std::uint32_t base;        // position of the frame's root
        std::uint32_t prev_same;   // the next live entry below of the same kind, any frame
        std::uint32_t near_block;  // the nearest entry at or below, in the frame, of a block-walk kind
        std::uint32_t near_solid;  // ... that is not inline (may have died since)
        std::uint32_t skip_up;     // dead: towards the nearest live entry above
        std::uint32_t skip_down;   // dead: towards the nearest live entry below
        bool multi;                // listed in path_multi_
    };
    enum class Climb { BlockWalk, Solid };

    Result<void> charge(std::size_t steps);
    std::uint32_t path_pos(std::uint32_t node) const {
        return node < path_pos_.size() ? path_pos_[node] : NONE;
    }
    Result<void> path_sync() {
        if (!path_stale_ && !path_.empty() && path_.back().node == ctx.current) return {};
        return path_resync();
    }
    Result<void> path_resync();
    void path_push(std::uint32_t node, bool new_frame);
    void path_truncate(std::size_t size);
    void path_kill(std::uint32_t pos);
    void path_note_children(std::uint32_t pos);
    void path_mark(std::uint32_t pos);
    void path_unmark(std::uint32_t pos);
    std::uint32_t path_live(std::uint32_t pos, bool up);
    std::uint32_t path_solid(std::uint32_t pos);
    std::uint32_t path_find(std::uint32_t node, ElementKind k) const;
    std::uint32_t path_skip_single(std::uint32_t node, std::uint32_t above, std::uint32_t current) const;
    Result<std::uint32_t> nearest_up(std::uint32_t node, Climb what);

    std::vector<PathEntry> path_;
    std::vector<std::uint32_t> path_pos_;    // per node: its live path position, or NONE
    std::vector<std::uint32_t> path_multi_;  // sorted: live positions (the top aside) whose node has 2+ children
    std::array<std::uint32_t, ELEMENT_NAMES.size() + 1> kind_top_;  // per kind: the highest live position, or NONE
    bool path_stale_ = false;                // a path node was wrapped: rebuild before the next use
    std::vector<std::uint32_t> scratch_;     // the nodes of one walk or one reopening
    std::vector<std::uint32_t> scratch2_;
};

}  // namespace dom

// A checker of a Dom's links and a readable dump of its nodes, for the tests and
// the fuzz targets (no test framework here).
#pragma once

#include "dom/dom.h"

#include <cstdio>
#include <string>
#include <vector>

namespace domtest {

// The first fault of a tree, or empty when it holds together: child lists agree
// with the parent, sibling and count fields, nothing is listed twice or forms a
// cycle, the eight head nodes are fixed, text holds what its width allows.
inline std::string check_tree(const dom::Dom& d) {
    using dom::NONE;
    const auto& nodes = d.nodes;
    const std::size_t n = nodes.size();
    auto fault = [](const char* what, std::size_t at) { return std::string(what) + " at node " + std::to_string(at); };
    static constexpr dom::ElementKind kHeads[dom::HEAD_COUNT] = {
        dom::kind::title, dom::kind::meta, dom::kind::base, dom::kind::link,
        dom::kind::style, dom::kind::map,  dom::kind::frameset, dom::kind::body};
    if (n < dom::HEAD_COUNT) return "fewer than eight nodes";
    for (std::size_t i = 0; i < dom::HEAD_COUNT; ++i) {
        if (d.head_nodes[i] != i) return fault("head node moved", i);
        if (nodes[i].kind() != kHeads[i]) return fault("head node of the wrong kind", i);
        if (nodes[i].parent != NONE || nodes[i].prev_sibling != NONE || nodes[i].next_sibling != NONE) {
            return fault("head node linked to a parent or sibling", i);
        }
    }
    std::vector<bool> listed(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const dom::DomNode& node = nodes[i];
        if (node.parent != NONE && node.parent >= n) return fault("parent past the array", i);
        if (const auto* t = std::get_if<dom::Text8>(&node.payload)) {
            if (t->chars.empty()) return fault("empty text", i);
            if (t->chars.find('\0') != std::string::npos) return fault("character 0 in text", i);
        } else if (const auto* w = std::get_if<dom::TextWide>(&node.payload)) {
            if (w->chars.empty()) return fault("empty wide text", i);
            for (std::uint32_t c : w->chars) {
                if (c < 256) return fault("a character below 256 in wide text", i);
            }
        } else if (node.element()->kind == 0 || node.element()->kind > dom::ELEMENT_NAMES.size()) {
            return fault("element of no kind", i);
        }
        std::uint32_t prev = NONE;
        std::uint32_t count = 0;
        for (std::uint32_t c = node.first_child; c != NONE; c = nodes[c].next_sibling) {
            if (c >= n) return fault("child past the array", i);
            if (!node.element()) return fault("text with children", i);
            if (listed[c]) return fault("node listed twice", c);
            listed[c] = true;
            if (nodes[c].parent != i) return fault("child whose parent is another", c);
            if (nodes[c].prev_sibling != prev) return fault("previous sibling out of step", c);
            prev = c;
            if (++count > n) return fault("cycle in the children", i);
        }
        if (node.last_child != prev) return fault("last child out of step", i);
        if (node.child_count != count) return fault("child count out of step", i);
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (nodes[i].parent != NONE && !listed[i]) return fault("node missing from its parent's children", i);
        if (nodes[i].parent == NONE && (nodes[i].prev_sibling != NONE || nodes[i].next_sibling != NONE)) {
            return fault("detached node with siblings", i);
        }
    }
    // Every node listed once under its parent, with the parent links checked: a cycle
    // would be a chain of parents that never reaches a root.
    std::vector<std::uint8_t> state(n, 0);  // 0 new, 1 on the walk, 2 reaches a root
    std::vector<std::uint32_t> walk;
    for (std::size_t i = 0; i < n; ++i) {
        walk.clear();
        std::uint32_t at = static_cast<std::uint32_t>(i);
        while (at != NONE && state[at] == 0) {
            state[at] = 1;
            walk.push_back(at);
            at = nodes[at].parent;
        }
        if (at != NONE && state[at] == 1) return fault("cycle of parents", at);
        for (std::uint32_t w : walk) state[w] = 2;
    }
    return {};
}

// The children of `node` written out: an element as its name, its attributes in
// brackets and its children in parentheses; text in double quotes (\n, \xNN);
// wide text as w"\u{…}".
inline std::string dump(const dom::Dom& d, std::uint32_t node);

inline std::string dump_node(const dom::Dom& d, std::uint32_t i) {
    const dom::DomNode& node = d.nodes.at(i);
    std::string out;
    char buf[16];
    if (const auto* t = std::get_if<dom::Text8>(&node.payload)) {
        out += '"';
        for (unsigned char c : t->chars) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c >= 0x7F) {
                std::snprintf(buf, sizeof buf, "\\x%02X", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out + '"';
    }
    if (const auto* w = std::get_if<dom::TextWide>(&node.payload)) {
        out += "w\"";
        for (std::uint32_t c : w->chars) {
            std::snprintf(buf, sizeof buf, "\\u{%X}", c);
            out += buf;
        }
        return out + '"';
    }
    const dom::Element& e = *node.element();
    out += dom::element_name(e.kind);
    if (!e.attributes.empty()) {
        out += '[';
        for (std::size_t k = 0; k < e.attributes.size(); ++k) {
            const dom::DomAttribute& a = e.attributes[k];
            if (k) out += ' ';
            out += a.id ? std::string(dom::attribute_name(a.id)) : a.name;
            out += '=';
            out += a.value;
        }
        out += ']';
    }
    if (node.first_child != dom::NONE) out += '(' + dump(d, i) + ')';
    return out;
}

inline std::string dump(const dom::Dom& d, std::uint32_t node) {
    std::string out;
    for (std::uint32_t c = d.nodes.at(node).first_child; c != dom::NONE; c = d.nodes[c].next_sibling) {
        if (!out.empty()) out += ' ';
        out += dump_node(d, c);
    }
    return out;
}

}  // namespace domtest

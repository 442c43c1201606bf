// A page walk for the tests and the fuzz target: the style application at the
// start and the end of every styled element, and text appended between them
// with white space collapsed outside preformatted text. Every element's close
// must leave the converter's style stack as deep as before its start.
#pragma once

#include "cascade_support.h"
#include "dom/walk_state.h"
#include "css/builder.h"
#include "dom/apply_style.h"

#include <map>
#include <string>

namespace walk_test {

struct Walk {
    dom::WalkState state;
    css::builder::Converter converter;
    dom::Result<void> outcome;
    // The current level right after each styled element's start.
    std::map<std::uint32_t, css::builder::StyleLevel> opened;
    // The first element whose close left the style stack at another depth.
    std::string unbalanced;

    const css::builder::TextStyle& paragraph(std::uint32_t node) const {
        return converter.text_styles.at(opened.at(node).text_style);
    }
    const css::builder::BlockStyle& character(std::uint32_t node) const {
        return converter.block_styles.at(opened.at(node).block_style);
    }
    std::string text() const { return {converter.page_text.begin(), converter.page_text.end()}; }
};

inline void text(Walk& w, std::string_view chars) {
    auto& s = w.state;
    std::string out;
    if (s.pre_depth == 0) {
        if (!chars.empty()) s.last_char = static_cast<unsigned char>(chars.back());
        for (const char c : chars) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                if (s.previous_char != 0) continue;
                out += ' ';
                s.previous_char = 0x20;
            } else {
                out += c;
                s.previous_char = 0;
            }
        }
    } else {
        s.last_char = 0;
        out = chars;
        if (!chars.empty()) s.previous_char = chars.back() == '\n' ? 0x0A : 0;
    }
    if (out.empty()) return;
    s.flags |= dom::walk_flag::Text | dom::walk_flag::CellText;
    s.flags &= ~dom::walk_flag::BlockOpened;
    const auto encoded = css::builder::Converter::encode_text(w.converter.charset, out);
    if (encoded) w.converter.page_text.insert(w.converter.page_text.end(), encoded->begin(), encoded->end());
}

// Walks a cascaded page from its body into a fresh converter, without
// recursion: first child, next sibling, parent.
inline Walk walk(const cascade_test::Page& p, std::uint32_t charset = 106) {
    Walk w;
    w.converter.charset = charset;
    const auto& nodes = p.dom.nodes;
    std::vector<std::size_t> depth(nodes.size(), 0);
    const auto start = [&](std::uint32_t n) {
        const dom::DomNode& node = nodes[n];
        if (const auto* t = std::get_if<dom::Text8>(&node.payload)) text(w, t->chars);
        const dom::Element* el = node.element();
        if (!el || !dom::styled_element(el->kind)) return true;
        depth[n] = w.converter.style_stack.size();
        w.outcome = dom::apply_computed_style(w.state, w.converter, *p.engine, p.styles, nodes, n, el->kind, false);
        if (!w.outcome) return false;
        w.opened[n] = {w.converter.current_tag, w.converter.current_text_style, w.converter.current_block_style};
        return true;
    };
    const auto end = [&](std::uint32_t n) {
        const dom::Element* el = nodes[n].element();
        if (!el || !dom::styled_element(el->kind)) return true;
        w.outcome = dom::apply_computed_style(w.state, w.converter, *p.engine, p.styles, nodes, n, el->kind, true);
        if (!w.outcome) return false;
        if (w.unbalanced.empty() && w.converter.style_stack.size() != depth[n])
            w.unbalanced = std::string(dom::element_name(el->kind)) + " at node " + std::to_string(n);
        return true;
    };
    std::uint32_t n = dom::HEAD_BODY;
    for (;;) {
        if (!start(n)) return w;
        if (nodes[n].first_child != dom::NONE) {
            n = nodes[n].first_child;
            continue;
        }
        for (;;) {
            if (!end(n)) return w;
            if (n == dom::HEAD_BODY) return w;
            if (nodes[n].next_sibling != dom::NONE) {
                n = nodes[n].next_sibling;
                break;
            }
            n = nodes[n].parent;
        }
    }
}

}  // namespace walk_test

// Helpers of the cascade tests, the fuzz target and the benchmark: a page
// parsed and cascaded against sheets, and readable values of its records.
#pragma once

#include "conv/html40.h"
#include "css/engine.h"
#include "dom/cascade.h"
#include "dom/parse.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cascade_test {

inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

struct Sheets {
    bool defaults = false;                 // the built-in sheet first
    std::vector<std::string> linked;       // then these, as linked sheets in this order
    std::vector<std::string> style_texts;  // then these, as one inline sheet
    std::vector<std::string> style_elements = {};  // then these, an inline sheet each, as style elements give
};

// Registers and parses the sheets of one page, as the page conversion does.
inline void load_sheets(css::engine::StyleEngine& e, const Sheets& sheets) {
    e.unlink_sheets();
    e.style_store.clear();
    if (sheets.defaults)
        css::lex::parse_sheet(e, css::engine::add_sheet(e, conv::HTML40_CSS_NAME, false), bytes(conv::html40_css()));
    for (std::size_t i = 0; i < sheets.linked.size(); ++i) {
        std::string name = std::to_string(i);  // GCC 12 warns wrongly about «"literal" + std::string»
        name.insert(0, 1, 's');
        name.append(".css");
        const auto index = css::engine::add_sheet(e, name, false);
        if (!(e.sheets[index].flags & css::engine::sheet_flag::Parsed)) css::lex::parse_sheet(e, index, bytes(sheets.linked[i]));
    }
    std::uint32_t inline_sheet = 0;
    for (std::size_t i = 0; i < sheets.style_texts.size(); ++i) {
        if (i == 0) {
            inline_sheet = css::engine::add_sheet(e, sheets.style_texts[0], true);
            e.inline_seen = true;
        }
        css::lex::parse_sheet(e, inline_sheet, bytes(sheets.style_texts[i]));
    }
    for (const std::string& text : sheets.style_elements) {
        css::lex::parse_sheet(e, css::engine::add_sheet(e, text, true), bytes(text));
        e.inline_seen = true;
    }
}

struct Page {
    dom::Dom dom;
    std::unique_ptr<css::engine::StyleEngine> engine = std::make_unique<css::engine::StyleEngine>();
    std::vector<dom::NodeStyle> styles;
    dom::Result<void> outcome;

    const css::values::ComputedStyle* record(std::uint32_t node) const {
        if (node >= styles.size() || !styles[node].present) return nullptr;
        const auto* stored = engine->style_store.find(styles[node].handle);
        return stored ? &stored->style : nullptr;
    }
    // The nth element of a kind in document order (body included), or NONE.
    std::uint32_t element(dom::ElementKind k, int nth = 0) const {
        std::uint32_t found = dom::NONE;
        walk(dom::HEAD_BODY, [&](std::uint32_t n) {
            if (found == dom::NONE && dom.nodes[n].kind() == k && nth-- == 0) found = n;
        });
        return found;
    }
    std::uint32_t last_element() const {
        std::uint32_t last = dom::NONE;
        walk(dom::HEAD_BODY, [&](std::uint32_t n) {
            if (dom.nodes[n].element()) last = n;
        });
        return last;
    }
    template <class F>
    void walk(std::uint32_t n, F&& f) const {
        f(n);
        for (std::uint32_t c = dom.nodes[n].first_child; c != dom::NONE; c = dom.nodes[c].next_sibling) walk(c, f);
    }
};

// Cascades an already built tree.
inline void cascade_tree(Page& p, const Sheets& sheets) {
    load_sheets(*p.engine, sheets);
    p.styles.assign(p.dom.nodes.size(), dom::NodeStyle{});
    p.outcome = dom::apply_styles(*p.engine, p.styles, p.dom.nodes, dom::HEAD_BODY);
}

// Parses a page and cascades it; a page that does not parse has its failure as the outcome.
inline Page cascade(std::string_view html, const Sheets& sheets = {}) {
    Page p;
    const auto b = bytes(html);
    auto parsed = dom::parse_html_page(b);
    if (!parsed) {
        p.outcome = parsed.error();
        return p;
    }
    p.dom = std::move(parsed).value();
    cascade_tree(p, sheets);
    return p;
}

// A slot's value as "kind payload": "34 #ff0000", "26 {6,5,0,2,0,0}", "36 3", "23".
inline std::string value(const css::values::ComputedStyle& r, std::uint32_t slot) {
    namespace values = css::values;
    const std::uint32_t k = r.kinds[slot];
    const auto region = r.region(slot);
    char b[128];
    switch (k) {
    case values::kind::Colour:
        std::snprintf(b, sizeof b, "34 #%02x%02x%02x", region[0], region[1], region[2]);
        return b;
    case values::kind::Number: {
        const std::uint8_t* p = region.data();
        std::snprintf(b, sizeof b, "26 {%u,%u,%u,%u,%u,%u}", values::get_u32(p), values::get_u32(p + 4),
                      values::get_u32(p + 8), values::get_u32(p + 12), values::get_u32(p + 16), values::get_u32(p + 20));
        return b;
    }
    default: {
        const auto size = values::payload_size(k).value_or(0);
        if (size == 0) return std::to_string(k);
        return std::to_string(k) + " " + std::to_string(values::get_u32(region.data()));
    }
    }
}

}  // namespace cascade_test

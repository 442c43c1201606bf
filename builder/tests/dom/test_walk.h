// The page walk of a conversion over a cascaded page, for the tests and the
// fuzz target: a page is open in a fresh Converter, and a watcher records the
// style level after each styled element's start and whether every element's
// close left the converter's style stack as deep as before its start.
#pragma once

#include "cascade_support.h"
#include "conv/walk.h"
#include "css/builder.h"
#include "dom/apply_style.h"
#include "dom/walk_state.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace walk_test {

// The walk's result, read as the cascade's own results are.
struct Outcome {
    conv::Result<void> result;
    struct Described {
        std::string text;
        const std::string& describe() const { return text; }
    };
    explicit operator bool() const { return result.ok(); }
    Described error() const {
        const conv::Failure& f = result.error();
        if (f.is_refusal()) return {f.refusal().label + ": " + f.refusal().text};
        char code[32];
        std::snprintf(code, sizeof code, "status 0x%08X", f.status_code());
        return {code};
    }
};

struct Walk {
    dom::WalkState state;
    css::builder::Converter converter;
    Outcome outcome{conv::Result<void>{}};
    std::size_t text_start = 0;  // where the page's text begins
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
    std::string text() const {
        return {converter.page_text.begin() + static_cast<std::ptrdiff_t>(text_start), converter.page_text.end()};
    }
};

inline Walk walk(const cascade_test::Page& p, std::uint32_t charset = 106) {
    Walk w;
    constexpr std::string_view kUrl = "file:///walk/page.html";
    w.converter.add_name(kUrl, css::builder::NameEntry{});
    w.converter.start_page(kUrl, 0);
    w.converter.charset = charset;
    w.text_start = w.converter.page_text.size();
    w.state.previous_char = 0x0A;
    const auto& nodes = p.dom.nodes;
    std::vector<std::size_t> depth(nodes.size(), 0);
    const conv::WalkWatcher watcher = [&](std::uint32_t n, conv::WalkMoment moment) {
        const dom::Element* el = nodes[n].element();
        if (!el || !dom::styled_element(el->kind)) return;
        switch (moment) {
        case conv::WalkMoment::BeforeStart: depth[n] = w.converter.style_stack.size(); break;
        case conv::WalkMoment::AfterStart:
            w.opened[n] = {w.converter.current_tag, w.converter.current_text_style, w.converter.current_block_style};
            break;
        case conv::WalkMoment::AfterEnd:
            if (w.unbalanced.empty() && w.converter.style_stack.size() != depth[n])
                w.unbalanced = std::string(dom::element_name(el->kind)) + " at node " + std::to_string(n);
            break;
        }
    };
    conv::PageTree tree{nodes, p.styles, p.engine.get(), conv::kIdsAbsent, conv::PageUrls{std::string(kUrl), {}},
                        nullptr, &watcher};
    w.outcome.result = conv::walk_page(w.state, w.converter, tree);
    return w;
}

}  // namespace walk_test

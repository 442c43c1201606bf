/*
 * Walks a page's node tree depth first from the body head node without recursion. For each element
 * it applies the style and runs the tag handlers at the element's start and end, registers id
 * values as anchors when the page has ids, and feeds text nodes to the text writers in pieces.
 * Walker bundles the state, converter and page that each step needs. walk_page drives the order,
 * calling start on entering and end on leaving each node, and the first failing step returns its
 * failure at once.
 */
#include "conv/walk.h"

#include "conv/handlers.h"
#include "conv/text.h"
#include "dom/apply_style.h"
#include "dom/names.h"

#include <algorithm>
#include <string>
#include <vector>

namespace conv {

namespace cb = css::builder;

namespace {

bool high_surrogate(std::uint16_t u) { return u >= 0xD800 && u <= 0xDBFF; }

// Text is handed on in fixed-size pieces, while word_start, seeded from the state's previous
// character, carries across them so a word split at a piece boundary is still seen as one. A
// payload that is neither 8-bit nor 16-bit text writes nothing.
Result<void> text_node(dom::WalkState& state, cb::Converter& converter, const dom::DomNode& node) {
    std::uint8_t word_start = state.previous_char;
    if (const auto* t = std::get_if<dom::Text8>(&node.payload)) {
        const std::string_view chars = t->chars;
        for (std::size_t at = 0; at < chars.size(); at += text::kBytePiece)
            if (auto r = text::byte_piece(state, converter, chars.substr(at, text::kBytePiece), word_start); !r)
                return r;
        return {};
    }
    const auto* wide = std::get_if<dom::TextWide>(&node.payload);
    if (!wide) return {};
    std::vector<std::uint16_t> piece;
    const auto& units = wide->chars;
    std::size_t at = 0;
    while (at < units.size()) {
        // A full piece that ends on a high surrogate with more units after it is cut by one, so
        // the pair moves to the next piece: 300 units with a high surrogate at index 127 go out as
        // pieces of 127, 128 and 45.
        std::size_t n = std::min(text::kWidePiece, units.size() - at);
        // A surrogate pair stays in one piece.
        if (n == text::kWidePiece && at + n < units.size() && n > 1 &&
            high_surrogate(static_cast<std::uint16_t>(units[at + n - 1])))
            --n;
        piece.clear();
        for (std::size_t i = 0; i < n; ++i) piece.push_back(static_cast<std::uint16_t>(units[at + i]));
        if (auto r = text::wide_piece(state, converter, piece, word_start); !r) return r;
        at += n;
    }
    return {};
}

struct Walker {
    dom::WalkState& state;
    cb::Converter& converter;
    const PageTree& page;

    // Only styled kinds are styled, and a style failure is turned into this module's failure by
    // from_html.
    Result<void> style(std::uint32_t n, dom::ElementKind kind, bool closing) {
        if (!dom::styled_element(kind)) return {};
        auto r = dom::apply_computed_style(state, converter, *page.engine, page.styles, page.nodes, n, kind, closing);
        if (!r) return from_html(r.error());
        return {};
    }
    // The handlers get the node's stored computed style only on the start call, and only when an
    // engine is present, the node has a style entry marked present, and the store finds its
    // handle; otherwise call.style is left unset here.
    Result<void> handlers(std::uint32_t n, dom::ElementKind kind, bool closing) {
        HandlerCall call{page.nodes, n, kind, closing, &page.urls, page.externals};
        if (!closing && page.engine && n < page.styles.size() && page.styles[n].present)
            if (const auto* stored = page.engine->style_store.find(page.styles[n].handle)) call.style = &stored->style;
        return tag_handlers(state, converter, call);
    }
    Result<void> start(std::uint32_t n) {
        const dom::DomNode& node = page.nodes[n];
        const dom::Element* element = node.element();
        if (!element) return text_node(state, converter, node);
        // Ids are registered before the kind check, so elements without handlers still give
        // anchors; an id value over link::kMaxUrl bytes stops the walk.
        if (state.flags & dom::walk_flag::Ids) {
            if (const dom::DomAttribute* id = dom::first_attribute(*element, dom::attr::id, {})) {
                if (id->value.size() > link::kMaxUrl) return refuse(kLabelWalk, kTextIdTooLong);
                if (auto r = register_anchor(converter, id->value); !r) return r;
            }
        }
        if (element->kind >= kHandlerKinds) return {};
        watch(n, WalkMoment::BeforeStart);
        // Style runs before the handlers here and after them in end, so the handlers at both ends
        // run between the element's opening and closing style steps.
        if (auto r = style(n, element->kind, false); !r) return r;
        if (auto r = handlers(n, element->kind, false); !r) return r;
        watch(n, WalkMoment::AfterStart);
        return {};
    }
    Result<void> end(std::uint32_t n) {
        const dom::Element* element = page.nodes[n].element();
        // Text nodes and kinds past kHandlerKinds have nothing to close.
        if (!element || element->kind >= kHandlerKinds) return {};
        if (auto r = handlers(n, element->kind, true); !r) return r;
        if (auto r = style(n, element->kind, true); !r) return r;
        watch(n, WalkMoment::AfterEnd);
        return {};
    }
    void watch(std::uint32_t n, WalkMoment moment) const {
        if (page.watcher) (*page.watcher)(n, moment);
    }
};

}  // namespace

Result<void> walk_page(dom::WalkState& state, cb::Converter& converter, const PageTree& page) {
    // The Ids flag is set or cleared on every walk, so a state reused across pages does not keep
    // the previous page's mode.
    if (page.id_mode == kIdsPresent)
        state.flags |= dom::walk_flag::Ids;
    else
        state.flags &= ~dom::walk_flag::Ids;
    const auto& nodes = page.nodes;
    // A tree too short to hold the body head node writes nothing.
    if (dom::HEAD_BODY >= nodes.size()) return {};
    Walker w{state, converter, page};
    std::uint32_t n = dom::HEAD_BODY;
    for (;;) {
        if (auto r = w.start(n); !r) return r;
        // The walk descends first; a leaf is ended at once, then the walk moves to its next
        // sibling, or climbs, ending each parent, until one has a sibling.
        if (nodes[n].first_child != dom::NONE) {
            n = nodes[n].first_child;
            continue;
        }
        for (;;) {
            if (auto r = w.end(n); !r) return r;
            // Ending the body head node finishes the walk, so nodes after it are never visited;
            // reaching a NONE parent also ends it.
            if (n == dom::HEAD_BODY) return {};
            if (nodes[n].next_sibling != dom::NONE) {
                n = nodes[n].next_sibling;
                break;
            }
            n = nodes[n].parent;
            if (n == dom::NONE) return {};
        }
    }
}

}  // namespace conv

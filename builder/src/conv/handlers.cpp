#include "conv/handlers.h"

#include "conv/lists.h"
#include "conv/tables.h"
#include "conv/walk.h"
#include "dom/names.h"

namespace conv {

namespace cb = css::builder;

namespace {

// The a element's start: its names become anchors, its first href opens a link.
Result<void> anchor_start(cb::Converter& converter, const dom::Element& element, const HandlerCall& call) {
    bool opened = false;
    for (const dom::DomAttribute& a : element.attributes) {
        if (!a.name.empty()) continue;
        if (a.id == dom::attr::name) {
            if (a.value.size() > link::kMaxUrl) return refuse(kLabelTagHandler, kTextNameTooLong);
            if (auto r = register_anchor(converter, a.value); !r) return r;
        } else if (a.id == dom::attr::href && !opened) {
            if (a.value.size() > link::kMaxUrl) return refuse(kLabelTagHandler, kTextHrefTooLong);
            const PageUrls none;
            const PageUrls& urls = call.urls ? *call.urls : none;
            auto target = link::rewrite_href(a.value, urls.base(), urls.current_page(), call.externals);
            if (!target) return target.error();
            converter.close_link();
            const std::optional<std::string_view> fragment =
                target->has_fragment ? std::optional<std::string_view>(target->fragment()) : std::nullopt;
            const std::uint32_t document =
                target->external_document < 0 ? cb::kNone : static_cast<std::uint32_t>(target->external_document);
            const std::int32_t status = converter.link_filter(target->page_part(), true, fragment, document);
            if (status == -1) return refuse(kLabelLinkFilter, kTextLinkFilter);
            if (status < 0) return from_converter_status(status);
            const auto here = static_cast<std::uint32_t>(converter.page_text.size());
            converter.pending.record.start = here;
            converter.pending.record.end = here;
            opened = true;
        }
    }
    return {};
}

Result<void> line_break(dom::WalkState& state, cb::Converter& converter) {
    state.previous_char = 0x0A;
    const auto lf = cb::Converter::encode_text(converter.charset, "\n");
    if (!lf) return from_converter_status(-1);
    converter.append_text(*lf);
    return {};
}

void body_start(cb::Converter& converter) {
    const cb::TextStyle* style = converter.text_style(converter.current_text_style);
    if (!style || ((*style)[cb::text_style::Presence] & 0x02) == 0) return;
    // The page record has no field for the colour itself; the writer refuses such a page.
    converter.page.flags |= kPageBackground;
}

}  // namespace

Failure from_converter_status(std::int32_t status) { return from_builder_status(status); }

Result<void> tag_handlers(dom::WalkState& state, cb::Converter& converter, const HandlerCall& call) {
    namespace k = dom::kind;
    switch (call.kind) {
    case k::input: return refuse(kLabelTagHandler, kTextInput);
    case k::option: return refuse(kLabelTagHandler, kTextOption);
    case k::select: return refuse(kLabelTagHandler, kTextSelect);
    case k::br:
    case k::hr:
        if (call.closing) return {};
        return line_break(state, converter);
    case k::body:
        if (!call.closing) body_start(converter);
        return {};
    case k::dir:
    case k::menu:
    case k::ol:
    case k::ul:
        if (call.closing) {
            lists::list_end(state);
            return {};
        }
        if (const dom::Element* element = call.nodes[call.node].element()) lists::list_start(state, *element);
        return {};
    case k::li: {
        if (call.closing) return {};
        const dom::Element* element = call.nodes[call.node].element();
        if (!element || !call.style) return {};
        return lists::item_start(state, converter, *element, *call.style);
    }
    case k::table:
    case k::caption:
    case k::col:
    case k::colgroup:
    case k::thead:
    case k::tbody:
    case k::tfoot:
    case k::tr:
    case k::td:
    case k::th: {
        const dom::Element* element = call.nodes[call.node].element();
        if (!element) return {};
        return tables::table_part(state, converter, *element, call.closing);
    }
    case k::a: {
        if (call.closing) {
            converter.close_link();
            return {};
        }
        const dom::Element* element = call.nodes[call.node].element();
        if (!element) return {};
        return anchor_start(converter, *element, call);
    }
    default: return {};
    }
}

}  // namespace conv

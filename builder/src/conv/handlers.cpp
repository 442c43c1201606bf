/*
 * Dispatches element starts and ends to per-kind handlers through a table built at compile time
 * and indexed by element kind. An anchor's start registers its name values as anchors and turns
 * its first href into a link through the Converter's link filter, closing any link still open; its
 * end closes the link. Line breaks append a newline encoded in the converter's charset, a body
 * start sets the page's background flag, three form controls are refused, and list, item, table
 * and picture elements go to their own modules.
 */
#include "conv/handlers.h"

#include "conv/img.h"
#include "conv/lists.h"
#include "conv/tables.h"
#include "dom/names.h"

#include <algorithm>
#include <array>
#include <string>

namespace conv {

namespace cb = css::builder;

namespace {

// The a element's start: its names become anchors, its first href opens a link.
Result<void> anchor_start(cb::Converter& converter, const dom::Element& element, const HandlerCall& call) {
    // Keeps a second href from opening a second link.
    bool opened = false;
    for (const dom::DomAttribute& a : element.attributes) {
        // Only attributes with an empty name string, known by their id, are looked at.
        if (!a.name.empty()) continue;
        if (a.id == dom::attr::name) {
            if (a.value.size() > link::kMaxUrl) return refuse(kLabelTagHandler, kTextNameTooLong);
            if (auto r = register_anchor(converter, a.value); !r) return r;
        } else if (a.id == dom::attr::href && !opened) {
            if (a.value.size() > link::kMaxUrl) return refuse(kLabelTagHandler, kTextHrefTooLong);
            const PageUrls none;
            // Without page URLs an empty PageUrls supplies the base and the current page.
            const PageUrls& urls = call.urls ? *call.urls : none;
            auto target = link::rewrite_href(a.value, urls.base(), urls.current_page(), call.externals);
            if (!target) return target.error();
            // Any link still open ends before the new target goes to the filter.
            converter.close_link();
            const std::optional<std::string_view> fragment =
                target->has_fragment ? std::optional<std::string_view>(target->fragment()) : std::nullopt;
            // A negative external_document is passed to the filter as kNone.
            const std::uint32_t document =
                target->external_document < 0 ? cb::kNone : static_cast<std::uint32_t>(target->external_document);
            const std::int32_t status = converter.link_filter(target->page_part(), true, fragment, document);
            // The filter's -1 gets its own refusal; other negative statuses go through
            // from_converter_status.
            if (status == -1) return refuse(kLabelLinkFilter, kTextLinkFilter);
            if (status < 0) return from_converter_status(status);
            // The pending link record starts empty at the current end of the page text.
            const auto here = static_cast<std::uint32_t>(converter.page_text.size());
            converter.pending.record.start = here;
            converter.pending.record.end = here;
            opened = true;
        }
    }
    return {};
}

Result<void> line_break(dom::WalkState& state, cb::Converter& converter) {
    // The newline is recorded as the last character before the text is appended.
    state.previous_char = 0x0A;
    const auto lf = cb::Converter::encode_text(converter.charset, "\n");
    // A newline the charset cannot encode is reported as -1, which becomes the builder-slot
    // refusal.
    if (!lf) return from_converter_status(-1);
    converter.append_text(*lf);
    return {};
}

void body_start(cb::Converter& converter) {
    const cb::TextStyle* style = converter.text_style(converter.current_text_style);
    // Bit 0x02 of the style's presence word is read as the background; a missing style sets
    // nothing.
    if (!style || ((*style)[cb::text_style::Presence] & 0x02) == 0) return;
    // The page record has no field for the colour itself; the writer refuses such a page.
    converter.page.flags |= kPageBackground;
}

}  // namespace

Result<void> register_anchor(cb::Converter& converter, std::string_view value) {
    // Example: "#top" registers "top", while "#" alone registers nothing.
    if (!value.empty() && value.front() == '#') value.remove_prefix(1);
    if (value.empty()) return {};
    std::string name(value);
    const std::size_t cleaned = link::clean_href(name);
    // The length clean_href returns is capped at the value's own size.
    name.resize(std::min(cleaned, value.size()));
    const cb::Registered r = converter.add_anchor_name(name);
    // Only a negative status fails; any other status counts as success.
    if (r.status < 0) return from_converter_status(r.status);
    return {};
}

namespace {

Result<void> refuse_input(dom::WalkState&, cb::Converter&, const HandlerCall&) {
    return refuse(kLabelTagHandler, kTextInput);
}
Result<void> refuse_option(dom::WalkState&, cb::Converter&, const HandlerCall&) {
    return refuse(kLabelTagHandler, kTextOption);
}
Result<void> refuse_select(dom::WalkState&, cb::Converter&, const HandlerCall&) {
    return refuse(kLabelTagHandler, kTextSelect);
}
// br and hr add a line break at their start and nothing at their end.
Result<void> break_handler(dom::WalkState& state, cb::Converter& converter, const HandlerCall& call) {
    if (call.closing) return {};
    return line_break(state, converter);
}
Result<void> body_handler(dom::WalkState&, cb::Converter& converter, const HandlerCall& call) {
    if (!call.closing) body_start(converter);
    return {};
}
Result<void> anchor_handler(dom::WalkState&, cb::Converter& converter, const HandlerCall& call) {
    if (call.closing) {
        converter.close_link();
        return {};
    }
    // The element is read through call.node; a node without an element is passed over.
    const dom::Element* element = call.nodes[call.node].element();
    if (!element) return {};
    return anchor_start(converter, *element, call);
}

Result<void> list_handler(dom::WalkState& state, cb::Converter&, const HandlerCall& call) {
    if (call.closing) {
        lists::list_end(state);
        return {};
    }
    if (const dom::Element* element = call.nodes[call.node].element()) lists::list_start(state, *element);
    return {};
}
Result<void> item_handler(dom::WalkState& state, cb::Converter& converter, const HandlerCall& call) {
    if (call.closing) return {};
    const dom::Element* element = call.nodes[call.node].element();
    // An li without a computed style adds nothing.
    if (!element || !call.style) return {};
    return lists::item_start(state, converter, *element, *call.style);
}
// Table parts get both their start and their end, told apart by the closing flag.
Result<void> table_handler(dom::WalkState& state, cb::Converter& converter, const HandlerCall& call) {
    const dom::Element* element = call.nodes[call.node].element();
    if (!element) return {};
    return tables::table_part(state, converter, *element, call.closing);
}

struct HandlerRow {
    dom::ElementKind kind;
    TagHandler handler;
};

// One row per element kind that does more than its style; other element
// handlers add their rows here.
constexpr HandlerRow kHandlerRows[] = {
    {dom::kind::input, refuse_input},  {dom::kind::option, refuse_option}, {dom::kind::select, refuse_select},
    {dom::kind::br, break_handler},    {dom::kind::hr, break_handler},     {dom::kind::body, body_handler},
    {dom::kind::a, anchor_handler},    {dom::kind::img, image_handler},    {dom::kind::image, image_handler},
    {dom::kind::dir, list_handler},    {dom::kind::menu, list_handler},    {dom::kind::ol, list_handler},
    {dom::kind::ul, list_handler},     {dom::kind::li, item_handler},
    {dom::kind::table, table_handler}, {dom::kind::caption, table_handler}, {dom::kind::col, table_handler},
    {dom::kind::colgroup, table_handler}, {dom::kind::thead, table_handler}, {dom::kind::tbody, table_handler},
    {dom::kind::tfoot, table_handler}, {dom::kind::tr, table_handler},     {dom::kind::td, table_handler},
    {dom::kind::th, table_handler},
};

// Kinds without a row stay null, which tag_handlers treats as no handler; when two rows share a
// kind the later one wins, and a kind of kHandlerKinds or more would stop this from being a
// constant expression.
constexpr std::array<TagHandler, kHandlerKinds> kHandlers = [] {
    std::array<TagHandler, kHandlerKinds> table{};
    for (const HandlerRow& row : kHandlerRows) table[row.kind] = row.handler;
    return table;
}();

}  // namespace

Result<void> tag_handlers(dom::WalkState& state, cb::Converter& converter, const HandlerCall& call) {
    // Kinds past the table and kinds without a handler succeed with nothing changed.
    if (call.kind >= kHandlers.size() || !kHandlers[call.kind]) return {};
    return kHandlers[call.kind](state, converter, call);
}

}  // namespace conv

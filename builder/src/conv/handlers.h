// What elements of a page do beyond their style: line breaks, anchors and
// links, the page's background flag, and the refusal of form controls.
#pragma once

#include "conv/failure.h"
#include "conv/link.h"
#include "conv/page_urls.h"
#include "css/builder.h"
#include "dom/dom.h"
#include "dom/walk_state.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace conv {

inline constexpr std::string_view kLabelTagHandler = "tag handler";
inline constexpr std::string_view kTextInput = "tag handler of tag 0x35: not ported";
inline constexpr std::string_view kTextOption = "tag handler of tag 0x4d: not ported";
inline constexpr std::string_view kTextSelect = "tag handler of tag 0x58: not ported";
inline constexpr std::string_view kTextNameTooLong = "a name value longer than the 0x800 bytes read";
inline constexpr std::string_view kTextHrefTooLong = "an href value longer than the 0x800 bytes read";
inline constexpr std::string_view kLabelLinkFilter = "link filter";
inline constexpr std::string_view kTextLinkFilter =
    "a link to the current page with no page open, or a link pattern the filter could not read";

// Page flag bit set by a body whose style has a background.
inline constexpr std::uint32_t kPageBackground = 0x01;

struct HandlerCall {
    std::span<const dom::DomNode> nodes;
    std::uint32_t node = dom::NONE;
    dom::ElementKind kind = 0;
    bool closing = false;
    const PageUrls* urls = nullptr;
    const link::ExternalPrefixes* externals = nullptr;
};

// Element kinds are below this; the walk passes over larger ones.
inline constexpr dom::ElementKind kHandlerKinds = 114;

using TagHandler = Result<void> (*)(dom::WalkState&, css::builder::Converter&, const HandlerCall&);

// The handler of the element's kind at its start or end; kinds without one succeed unchanged.
Result<void> tag_handlers(dom::WalkState& state, css::builder::Converter& converter, const HandlerCall& call);

// A negative Converter status as the page's failure.
Failure from_converter_status(std::int32_t status);

}  // namespace conv

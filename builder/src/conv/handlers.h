// What elements of a page do beyond their style: line breaks, anchors and
// links, the page's background flag, and the refusal of form controls.
#pragma once

#include "conv/failure.h"
#include "conv/handler_call.h"
#include "css/builder.h"
#include "dom/walk_state.h"

#include <cstdint>
#include <string_view>

namespace conv {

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

// Element kinds are below this; the walk passes over larger ones.
inline constexpr dom::ElementKind kHandlerKinds = 114;

using TagHandler = Result<void> (*)(dom::WalkState&, css::builder::Converter&, const HandlerCall&);

// The handler of the element's kind at its start or end; kinds without one succeed unchanged.
Result<void> tag_handlers(dom::WalkState& state, css::builder::Converter& converter, const HandlerCall& call);

// Registers an id or a name value as an anchor of the open page: one leading
// '#' dropped, the rest cleaned as an href; an empty rest registers nothing.
// Values over kMaxUrl bytes are the caller's to refuse.
Result<void> register_anchor(css::builder::Converter& converter, std::string_view value);

}  // namespace conv

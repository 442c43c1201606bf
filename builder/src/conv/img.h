// The img and image elements: each registers its picture's URL once per
// conversion and records this use of it at a line feed of the page text,
// linked to its client-side image map when it names one.
#pragma once

#include "conv/failure.h"
#include "conv/handler_call.h"
#include "css/builder.h"
#include "dom/walk_state.h"

#include <cstdint>
#include <string_view>

namespace conv {

inline constexpr std::string_view kTextSrcTooLong = "a src value longer than the 0x800 bytes read";
inline constexpr std::string_view kTextUsemapTooLong = "a usemap value longer than the 0x800 bytes read";
inline constexpr std::string_view kTextSrcResolution =
    "a failed URL resolution of an img src: the length reported is the capacity word";

// Bits of the Converter's tag options.
inline constexpr std::uint32_t kNoImageSources = 0x01;
inline constexpr std::uint32_t kWriteAltText = 0x10;

// Records one use of the picture at `url` (fragment already cut off): a new
// entry for a URL met first, else one more use on its chain, and the line
// feed that marks the use's place.
Result<void> add_image_use(css::builder::Converter& converter, std::string_view url, css::builder::ImageUse use);

// The handler of img and image, at the element's start only.
Result<void> image_handler(dom::WalkState& state, css::builder::Converter& converter, const HandlerCall& call);

}  // namespace conv

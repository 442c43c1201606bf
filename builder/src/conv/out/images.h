// The driver's image step: after the last page, the file of every image
// entry still waiting for its picture is read once and loaded for all its uses.
#pragma once

#include "conv/failure.h"
#include "conv/pix.h"
#include "css/builder.h"

#include <cstdint>
#include <string_view>

namespace conv::out {

inline constexpr std::string_view kLabelImageStep = "image step";
inline constexpr std::string_view kTextImageUrlTooLong =
    "an image url of 0x800 bytes or more: the copy of the store slot +0x10 is not read";
inline constexpr std::size_t kMaxImageUrl = 2048;

// Loads the entries in number order. A file that cannot be opened leaves its
// entry waiting and a picture that does not decode is left out; a fetch
// failure or a loader's refusal ends the step.
Result<void> load_images(css::builder::Converter& converter, pix::PictureBudget& budget, std::uint32_t link_flags,
                         std::uint32_t link_limit);

}  // namespace conv::out

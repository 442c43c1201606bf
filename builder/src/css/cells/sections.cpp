#include "css/cells/sections.h"

#include <bit>

namespace css::cells {

std::uint32_t first_image_record(std::uint32_t text_length) {
    return 1 + static_cast<std::uint32_t>((std::uint64_t{text_length} + zuvu::kTextRecordSize - 1) /
                                          zuvu::kTextRecordSize);
}

store::Result<std::uint32_t> image_depth(std::uint32_t image_options) {
    const std::uint32_t depth = image_options & kImageDepthMask;
    if (std::popcount(depth) != 1)
        return store::WriterError::refusal(std::string(kLabelImageOptions),
                                           "a depth mask of writer +0x260 (BitDepth1..16) that is not one depth: "
                                           "pictures are written at exactly one bit depth");
    return depth;
}

store::Result<Sections> build_sections(builder::Converter&, std::uint32_t, std::uint32_t, const OuterSteps&) {
    return store::WriterError::refusal("section building", "the section building is not built yet");
}

}  // namespace css::cells

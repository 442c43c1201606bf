// The section building with this layer's steps: page records, the link table
// and section 4 read from the Converter, the table-count warning.
#pragma once

#include "conv/failure.h"
#include "conv/pix.h"
#include "css/cells/sections.h"

#include <cstdint>

namespace conv::out {

// The picture encoder's copies are charged to `pictures`; without one, to a
// budget of the call's own.
css::cells::OuterSteps outer_steps(pix::PictureBudget* pictures = nullptr);

// css::cells::build_sections with outer_steps().
Result<css::cells::Sections> build_sections(css::builder::Converter& converter, std::uint32_t table_options,
                                            std::uint32_t image_options, pix::PictureBudget* pictures = nullptr);

// The bitmap records of the stored pictures, rebuilt as planes one at a time.
Result<css::cells::PictureRecords> picture_records(std::span<const css::cells::StoredPicture> pictures,
                                                   std::uint32_t image_options, std::uint16_t first,
                                                   pix::PictureBudget& budget);

// Section 4's pictures: every use whose store offset holds a stored picture,
// in text order. An unplaced use keeps its line feed and nothing else.
std::vector<css::builder::ImagePlacement> placements(const css::builder::Converter& converter,
                                                     std::span<const css::builder::ImageTableEntry> images);

}  // namespace conv::out

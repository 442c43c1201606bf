// The section building with this layer's steps: page records, the link table
// and section 4 read from the Converter, the table-count warning.
#pragma once

#include "conv/failure.h"
#include "css/cells/sections.h"

#include <cstdint>

namespace conv::out {

css::cells::OuterSteps outer_steps();

// css::cells::build_sections with outer_steps().
Result<css::cells::Sections> build_sections(css::builder::Converter& converter, std::uint32_t table_options,
                                            std::uint32_t image_options);

}  // namespace conv::out

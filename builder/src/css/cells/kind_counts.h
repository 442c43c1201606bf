// Runs as the two lists the section tables take: where each run starts and
// the kind it carries.
#pragma once

#include "css/builder.h"

#include <cstdint>
#include <span>
#include <vector>

namespace css::cells {

struct KindCounts {
    std::vector<std::uint32_t> positions;
    std::vector<std::uint32_t> kinds;
};

KindCounts kind_counts(std::span<const builder::Run> runs);

}  // namespace css::cells

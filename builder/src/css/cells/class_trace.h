// The store trace of a class: its header record and the class record of each
// lot, as the header and class writers lay them out, for any cut into lots.
#pragma once

#include "store/store.h"

#include <cstdint>
#include <span>
#include <vector>

namespace css::cells {

// `starts` are the index of each lot's first entry: from 0, growing, within
// the entries. Other starts, more than 65535 entries, or a lot of more than
// 65535 bytes of entries are a store::ProgramError.
store::StoreTrace class_trace(std::uint8_t cls, std::span<const std::uint16_t> starts,
                              std::span<const std::vector<std::uint8_t>> entries);

}  // namespace css::cells

// The table directory: records of kind 0x05, subtype 06 01, each naming where
// the cell layouts of a run of table instances lie.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zuvu {

inline constexpr std::uint8_t kKindInstances = 0x05;

// The framed directory record of instances first .. first + count - 1 (count
// at least 1). `payload` is the entry part (6 bytes an instance) followed by
// the extensions, which begin at `extension_offset`.
std::vector<std::uint8_t> instance_record(std::uint16_t first, std::uint16_t count, std::uint16_t extension_offset,
                                          std::span<const std::uint8_t> payload);

}  // namespace zuvu

// The image table: one 04 05 record (subtype 06 00) per run of 512 pictures,
// each picture an 8-byte entry with its wider sizes, tile logs and tag in
// two extension parts after the entries.
#pragma once

#include "css/builder.h"

#include <cstdint>
#include <span>
#include <vector>

namespace css::cells {

inline constexpr std::size_t kImagesPerRecord = 512;
inline constexpr std::uint8_t kKindImageTable = 0x05;

// The framed records; none without pictures. Ids are 16-bit: more than
// 65536 pictures are a store::ProgramError.
std::vector<std::vector<std::uint8_t>> instance_records(std::span<const builder::ImageTableEntry> images);

}  // namespace css::cells

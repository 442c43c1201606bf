// Header and class records: a class of short byte strings (its entries) cut
// into lots, one class record (kind 0x08) per lot with a table of running
// offsets, after one header record (kind 0x07) that lists where the lots start.
#pragma once

#include "store/store.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zuvu {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kKindClassHeader = 0x07;
inline constexpr std::uint8_t kKindClass = 0x08;

// The header record of a class of n entries in one lot.
Bytes header_record(std::uint8_t cls, std::uint16_t n);
// The same for lots starting at the entries `starts`.
Bytes header_record(std::uint8_t cls, std::span<const std::uint16_t> starts, std::uint16_t n);

// The class record of all the entries as one lot. More than 65535 entries, or
// entries of more than 65535 bytes together, is a store::ProgramError: the
// record's counts and offsets are 16-bit.
Bytes class_record(std::uint8_t cls, std::span<const Bytes> entries);
// The class record of one lot whose first entry is entry `first` of its class.
Bytes class_record(std::uint8_t cls, std::uint16_t first, std::span<const Bytes> entries);

}  // namespace zuvu

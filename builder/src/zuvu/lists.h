// Integer lists: a column of 32-bit numbers packed into the narrowest of
// four forms, and the gaps of a column of growing keys.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zuvu {

using Bytes = std::vector<std::uint8_t>;

// A packed column. Its length follows from the code and the values and is
// not stored with it.
//   code 0: one byte per value
//   code 1: one byte per value, the high bit marking an extension byte
//           (value >> 7) that follows all the entries, in list order
//   code 2: one big-endian word per value
//   code 3: one word per value, the high bit marking an extension word
//           ((value >> 15) & 0xFFFF) after all the entries; bit 31 is lost
struct PackedList {
    std::uint8_t code = 0;
    Bytes bytes;
    friend bool operator==(const PackedList&, const PackedList&) = default;
};

// The narrowest form that holds every value (code 3 keeps 31 bits).
PackedList pack_narrowest(std::span<const std::uint32_t> values);

// Of keys k[0] < k[1] < ...: the n - 1 gaps k[i+1] - k[i] - 1, modulo 2^32
// (keys that do not grow give gaps that wrap).
std::vector<std::uint32_t> delta_list(std::span<const std::uint32_t> keys);

}  // namespace zuvu

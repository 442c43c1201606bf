/*
 * Frames one table-directory record: an eight-byte head of 06 01, then the first and last instance
 * numbers and the extension offset, each big-endian, then the caller's payload unchanged.
 */
#include "zuvu/instances.h"

#include "deflate/deflate.h"

namespace zuvu {

std::vector<std::uint8_t> instance_record(std::uint16_t first, std::uint16_t count, std::uint16_t extension_offset,
                                          std::span<const std::uint8_t> payload) {
    // The last number is inclusive: first 10 with count 3 gives 12, and the sum wraps in 16 bits.
    const auto last = static_cast<std::uint16_t>(first + count - 1);
    std::vector<std::uint8_t> b{0x06,
                                0x01,
                                static_cast<std::uint8_t>(first >> 8),
                                static_cast<std::uint8_t>(first),
                                static_cast<std::uint8_t>(last >> 8),
                                static_cast<std::uint8_t>(last),
                                static_cast<std::uint8_t>(extension_offset >> 8),
                                static_cast<std::uint8_t>(extension_offset)};
    b.insert(b.end(), payload.begin(), payload.end());
    return deflate::frame_record(kKindInstances, b);
}

}  // namespace zuvu

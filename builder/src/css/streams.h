// The two value streams of the style engine: list items (font families,
// counters, quotes, content, shadows) and the texts they and other values name
// (family names, addresses, strings). Both only grow, for the whole conversion,
// so an offset handed out stays valid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace css::streams {

// What a value event returns when its text cannot be placed.
inline constexpr std::uint32_t kStatusNoRoom = 0x8007000bu;

class Stream {
public:
    // The write position: where the next append lands.
    std::uint32_t position() const { return static_cast<std::uint32_t>(bytes_.size()); }

    // Appends and returns the offset of the first byte; none when the stream
    // would pass what a 32-bit offset can name (nothing is appended then).
    std::optional<std::uint32_t> append(std::span<const std::uint8_t> bytes);

    // The bytes at [offset, offset + length), or none when they are not all there.
    std::optional<std::span<const std::uint8_t>> at(std::uint32_t offset, std::uint32_t length) const;

    std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace css::streams

/*
 * Appends to and reads from a byte stream with bounds checks: an append is refused, leaving the
 * stream as it was, if it would grow the stream past a 32-bit offset, and a read returns a view
 * only when the whole requested range lies inside.
 */
#include "css/streams.h"

#include <limits>

namespace css::streams {

std::optional<std::uint32_t> Stream::append(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (bytes.size() > kMax - bytes_.size()) return std::nullopt;
    const auto at = position();
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return at;
}

std::optional<std::span<const std::uint8_t>> Stream::at(std::uint32_t offset, std::uint32_t length) const {
    if (offset > bytes_.size() || length > bytes_.size() - offset) return std::nullopt;
    return std::span(bytes_).subspan(offset, length);
}

}  // namespace css::streams

// Bounded reads of big- and little-endian values, for every library: the
// document's fields are big-endian, the pictures' headers and the converter's
// own streams little-endian. Every read checks its bounds; nothing here can
// read outside the span it was given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qr::read {

using ByteSpan = std::span<const std::uint8_t>;

// Reads at a byte offset, u16_at and u32_at big-endian; nothing when the value
// does not lie wholly inside.
inline std::optional<std::uint8_t> u8_at(ByteSpan b, std::size_t at) {
    if (at >= b.size()) return std::nullopt;
    return b[at];
}
inline std::optional<std::uint16_t> u16_at(ByteSpan b, std::size_t at) {
    if (b.size() < 2 || at > b.size() - 2) return std::nullopt;
    return static_cast<std::uint16_t>((std::uint32_t(b[at]) << 8) | b[at + 1]);
}
inline std::optional<std::uint32_t> u32_at(ByteSpan b, std::size_t at) {
    if (b.size() < 4 || at > b.size() - 4) return std::nullopt;
    return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
           std::uint32_t(b[at + 3]);
}
inline std::optional<std::uint16_t> le16_at(ByteSpan b, std::size_t at) {
    if (b.size() < 2 || at > b.size() - 2) return std::nullopt;
    return static_cast<std::uint16_t>(b[at] | (std::uint32_t(b[at + 1]) << 8));
}
inline std::optional<std::uint32_t> le32_at(ByteSpan b, std::size_t at) {
    if (b.size() < 4 || at > b.size() - 4) return std::nullopt;
    return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
           (std::uint32_t(b[at + 3]) << 24);
}
// The same reads where the caller has checked the bounds already (a record of
// known size): out of bounds they yield 0, never a byte from outside.
inline std::uint16_t be16(ByteSpan b, std::size_t at) { return u16_at(b, at).value_or(0); }
inline std::uint32_t be32(ByteSpan b, std::size_t at) { return u32_at(b, at).value_or(0); }
inline std::uint16_t le16(ByteSpan b, std::size_t at) { return le16_at(b, at).value_or(0); }
inline std::uint32_t le32(ByteSpan b, std::size_t at) { return le32_at(b, at).value_or(0); }

// The bytes [at, at + len), or nothing when they do not lie wholly inside.
inline std::optional<ByteSpan> slice_at(ByteSpan b, std::size_t at, std::size_t len) {
    if (at > b.size() || len > b.size() - at) return std::nullopt;
    return b.subspan(at, len);
}

// A reader with a sticky failure flag: a read out of bounds yields 0 (or an
// empty span) and marks the reader failed, so a parser can read a whole header
// and check once at the end.
class ByteReader {
public:
    explicit ByteReader(ByteSpan bytes) : bytes_(bytes) {}

    std::uint8_t u8(std::size_t at) { return take(u8_at(bytes_, at)); }
    std::uint16_t u16(std::size_t at) { return take(u16_at(bytes_, at)); }
    std::uint32_t u32(std::size_t at) { return take(u32_at(bytes_, at)); }
    std::uint16_t le16(std::size_t at) { return take(le16_at(bytes_, at)); }
    std::uint32_t le32(std::size_t at) { return take(le32_at(bytes_, at)); }
    ByteSpan slice(std::size_t at, std::size_t len) {
        auto s = slice_at(bytes_, at, len);
        if (!s) failed_ = true;
        return s.value_or(ByteSpan{});
    }

    bool failed() const { return failed_; }
    std::size_t size() const { return bytes_.size(); }
    ByteSpan bytes() const { return bytes_; }

private:
    template <class T>
    T take(std::optional<T> v) {
        if (!v) failed_ = true;
        return v.value_or(T{});
    }

    ByteSpan bytes_;
    bool failed_ = false;
};

// offset + length without wrapping: text offsets saturate at 0xFFFFFFFF.
inline std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b) {
    const std::uint64_t s = std::uint64_t(a) + b;
    return s > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

}  // namespace qr::read

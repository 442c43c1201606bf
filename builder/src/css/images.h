// The pictures a conversion collects: one entry per distinct image URL, one
// use per img element showing it, and the store of the renditions placed for
// those uses. Pages fill the entries and uses; the image step places the
// renditions; the section building turns them into records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace css::builder {

// One distinct image URL; its number is its position in the list.
struct ImageEntry {
    std::string url;
    std::uint32_t chain_head = 0xFFFFFFFFu;  // slot byte index of the newest use
    std::uint32_t uses = 0;
    std::uint32_t source = 0;   // the source converted when the URL was first met
    std::uint32_t pending = 0;  // uses not yet placed
    std::uint8_t excluded = 0;  // bit 0: left out by the link patterns
    bool operator==(const ImageEntry&) const = default;
};

// Bytes one use takes in the use list's slot numbering.
inline constexpr std::uint32_t kImageUseSlot = 36;

// Bits of ImageUse::flags.
namespace use_flag {
inline constexpr std::uint32_t ReplaceTransparent = 0x1;  // the transparent colour takes the use colour
inline constexpr std::uint32_t NoMap = 0x2;               // the element names no image map
}  // namespace use_flag

// Bits of ImageUse::marks.
namespace use_mark {
inline constexpr std::uint8_t Enlarge = 0x1;  // asks more than the picture has; keeps its record
inline constexpr std::uint8_t Follows = 0x2;  // asks more; its store offset names the use it follows
inline constexpr std::uint8_t Excluded = 0x4;
}  // namespace use_mark

// One picture shown at one place of the page text.
struct ImageUse {
    std::string url;
    std::uint32_t flags = 0;
    std::uint32_t requested_width = 0;   // 0: none asked
    std::uint32_t requested_height = 0;
    std::uint32_t next = 0xFFFFFFFFu;    // slot byte index of the next older use of the image
    std::uint32_t store_offset = 0xFFFFFFFFu;
    std::uint32_t text_position = 0;     // its line feed
    std::uint8_t marks = 0;
    std::array<std::uint8_t, 3> colour{};  // red, green, blue
    bool operator==(const ImageUse&) const = default;
};

// The placed renditions, one StoredImage record after another (a 16-byte
// head, a 24-byte header, the planes), little-endian.
struct ImageStore {
    std::vector<std::uint8_t> bytes;
    std::uint32_t used = 0;
    std::uint32_t count = 0;
};

}  // namespace css::builder

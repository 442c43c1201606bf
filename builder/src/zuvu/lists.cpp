/*
 * Packs columns of 32-bit values into one of four forms, chosen from the maximum and from how many
 * values pass 0x7F and 0x7FFF. It also turns growing keys into a list of gaps. Empty input gives
 * an empty result, and a single key gives no gaps.
 */
#include "zuvu/lists.h"

#include <algorithm>

namespace zuvu {

namespace {

void put_word(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

}  // namespace

PackedList pack_narrowest(std::span<const std::uint32_t> values) {
    PackedList out;
    const std::size_t n = values.size();
    if (n == 0) return out;
    const std::uint32_t max = *std::max_element(values.begin(), values.end());
    std::size_t big = 0, huge = 0;
    for (std::uint32_t v : values) {
        big += v > 0x7F;
        huge += v > 0x7FFF;
    }
    // 255 itself is not packed as a byte; 0xFFFF already needs the extensions.
    if (max < 0xFF) {
        out.code = 0;
    } else if (max >= 0xFFFF) {
        out.code = 3;
    } else {
        // Code 1 wins when fewer than a quarter of the values need an extension byte: eight values
        // with one of 300 give 9 bytes instead of 16. A value above 0x7FFF forces words, because
        // its v >> 7 would pass a byte.
        out.code = 4 * big < n && huge == 0 ? 1 : 2;
    }

    Bytes& b = out.bytes;
    switch (out.code) {
    case 0:
        b.reserve(n);
        for (std::uint32_t v : values) b.push_back(static_cast<std::uint8_t>(v));
        break;
    case 1:
        b.reserve(n + big);
        // Small values go in as they are; larger ones keep their low 7 bits under the high bit, so
        // 300 is stored as 0xAC here and 0x02 in the extension.
        for (std::uint32_t v : values) b.push_back(static_cast<std::uint8_t>(v < 0x80 ? v : (v & 0x7F) | 0x80));
        for (std::uint32_t v : values)
            if (v >= 0x80) b.push_back(static_cast<std::uint8_t>(v >> 7));
        break;
    case 2:
        b.reserve(2 * n);
        for (std::uint32_t v : values) put_word(b, v);
        break;
    default:
        b.reserve(2 * (n + huge));
        // The same scheme at word width: 0x12345 becomes the entry 0xA345 and the extension word
        // 0x0002.
        for (std::uint32_t v : values) put_word(b, v < 0x8000 ? v : (v & 0x7FFF) | 0x8000);
        for (std::uint32_t v : values)
            if (v >= 0x8000) put_word(b, v >> 15 & 0xFFFF);
        break;
    }
    return out;
}

std::vector<std::uint32_t> delta_list(std::span<const std::uint32_t> keys) {
    std::vector<std::uint32_t> out;
    if (keys.size() < 2) return out;
    out.reserve(keys.size() - 1);
    // Keys 3, 4, 9 give gaps 0 and 4, because adjacent keys differ by exactly 1.
    for (std::size_t i = 1; i < keys.size(); ++i) out.push_back(keys[i] - keys[i - 1] - 1);
    return out;
}

}  // namespace zuvu

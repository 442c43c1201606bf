#include "read/palmdoc_lz77.h"

#include <cstring>

namespace qr::read::palmdoc {

Result<void> decode_lz77(std::span<const std::uint8_t> record, std::size_t max_size, std::vector<std::uint8_t>& out) {
    const std::size_t base = out.size();
    // One token writes at most 10 bytes, and the size is checked after each token.
    out.resize(base + max_size + 10);
    std::uint8_t* const dst = out.data() + base;
    const std::uint8_t* const in = record.data();
    const std::size_t size = record.size();
    std::size_t i = 0;
    std::size_t w = 0;
    auto fail = [&](FormatError e) -> Result<void> {
        out.resize(base);
        return e;
    };
    while (i < size) {
        const std::uint8_t b = in[i++];
        if (b >= 0x01 && b <= 0x08) {
            if (b > size - i) return fail(FormatError::truncated("PalmDoc literal run"));
            std::memcpy(dst + w, in + i, b);
            i += b;
            w += b;
        } else if (b < 0x80) {
            dst[w++] = b;
        } else if (b < 0xC0) {
            if (i == size) return fail(FormatError::truncated("PalmDoc back-reference"));
            const std::uint32_t v = (std::uint32_t(b) << 8) | in[i++];
            const std::size_t distance = (v >> 3) & 0x7FF;
            const std::size_t length = (v & 7) + 3;
            if (distance == 0 || distance > w) return fail(FormatError::damaged("PalmDoc back-reference before its record"));
            // Byte by byte: a copy may overlap its own output.
            for (std::size_t k = 0; k < length; ++k) dst[w + k] = dst[w + k - distance];
            w += length;
        } else {
            dst[w++] = 0x20;
            dst[w++] = b ^ 0x80;
        }
        if (w > max_size) return fail(FormatError::damaged("PalmDoc record longer than its maximum size"));
    }
    out.resize(base + w);
    return {};
}

}  // namespace qr::read::palmdoc

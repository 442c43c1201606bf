/*
 * Decodes UTF-8 bytes into code points, replacing each invalid part with U+FFFD; sanitize
 * re-encodes the result through append.
 */
#include "read/utf8.h"

namespace qr::read::utf8 {

// Decodes UTF-8, replacing each maximal invalid subpart by U+FFFD.
std::u32string decode_lossy(std::span<const std::uint8_t> b) {
    std::u32string out;
    std::size_t i = 0;
    while (i < b.size()) {
        const std::uint8_t lead = b[i];
        if (lead < 0x80) {
            out += char32_t(lead);
            ++i;
            continue;
        }
        int need = 0;
        char32_t c = 0;
        // This is the range allowed for the first continuation byte. E0, ED, F0 and F4 narrow it
        // to reject overlong forms, surrogates and values above U+10FFFF.
        std::uint8_t lo = 0x80, hi = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            need = 1;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            need = 2;
            c = lead & 0x0F;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            need = 3;
            c = lead & 0x07;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            out += char32_t(0xFFFD);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool bad = false;
        for (int k = 0; k < need; ++k, ++j) {
            // The failing byte is not consumed. For example, E2 82 41 gives one U+FFFD for E2 82,
            // then 'A'.
            if (j >= b.size() || b[j] < lo || b[j] > hi) {
                bad = true;
                break;
            }
            c = (c << 6) | (b[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        out += bad ? char32_t(0xFFFD) : c;
        i = j;
    }
    return out;
}

std::string sanitize(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char32_t c : decode_lossy(bytes)) append(out, c);
    return out;
}

}  // namespace qr::read::utf8

// Encoding of the converter's 8-bit text (one character U+0000 to U+00FF per
// byte) into the document's character set.
#include "css/builder.h"

namespace css::builder {

namespace {

// windows-1252 keeps U+00A0 to U+00FF and ASCII; of the C1 controls only the
// five bytes the code page leaves undefined map to themselves.
std::uint8_t windows_1252(std::uint8_t c) {
    if (c == 0) return '?';
    if (c < 0x80 || c >= 0xA0) return c;
    return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D ? c : '?';
}

}  // namespace

std::optional<std::vector<std::uint8_t>> Converter::encode_text(std::uint32_t set, std::string_view text) {
    std::vector<std::uint8_t> out;
    if (text.empty()) return out;
    out.reserve(text.size() * 2);
    for (const char ch : text) {
        const auto c = static_cast<std::uint8_t>(ch);
        switch (set) {
        case 0: out.push_back(c); break;
        case 106:
            if (c < 0x80) {
                out.push_back(c);
            } else {
                out.push_back(static_cast<std::uint8_t>(0xC0 | c >> 6));
                out.push_back(static_cast<std::uint8_t>(0x80 | (c & 0x3F)));
            }
            break;
        case 1013:
            out.push_back(0);
            out.push_back(c);
            break;
        case 1014:
        case 1015:
            out.push_back(c);
            out.push_back(0);
            break;
        case 3:
        case 4:
        case 2252: out.push_back(windows_1252(c)); break;
        default: return std::nullopt;
        }
    }
    return out;
}

}  // namespace css::builder

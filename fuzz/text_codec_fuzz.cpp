// Bytes as 8-bit text and as UTF-16 units, encoded into every character set
// the page text takes: the output is valid in its set and holds what the
// input said. UTF-8 output is strictly valid and decodes to the input's
// characters (a pair as one, a lone surrogate as U+FFFD); windows-1252 gives
// one byte per character, never 0; the UTF-16 forms are the units themselves.
#include "css/builder.h"
#include "sys/utf8.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using css::builder::Converter;

void check(bool ok) {
    if (!ok) std::abort();
}

std::string as_string(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// The characters of UTF-16 units as the encoder reads them.
std::u32string characters(const std::vector<std::uint16_t>& units) {
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const std::uint16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((u - 0xD800u) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out += U'\uFFFD';
        } else {
            out += static_cast<char32_t>(u);
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<std::uint16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    const std::u32string chars = characters(units);

    // 8-bit text.
    for (const std::uint32_t set : {0u, 3u, 4u, 106u, 1013u, 1014u, 1015u, 2252u, 5u}) {
        const auto out = Converter::encode_text(set, bytes);
        if (set == 5) {
            check(!out == !bytes.empty());
            continue;
        }
        check(out.has_value());
        switch (set) {
        case 106: {
            check(sys::utf8::is_valid(as_string(*out)));
            const std::u32string decoded = sys::utf8::decode(as_string(*out));
            check(decoded.size() == bytes.size());
            for (std::size_t i = 0; i < bytes.size(); ++i) check(decoded[i] == static_cast<std::uint8_t>(bytes[i]));
            break;
        }
        case 1013:
        case 1014:
        case 1015: check(out->size() == 2 * bytes.size()); break;
        case 0: check(as_string(*out) == bytes); break;
        default:
            check(out->size() == bytes.size());
            for (const std::uint8_t b : *out) check(b != 0);
        }
    }

    // 16-bit text.
    const std::span<const std::uint16_t> text(units);
    for (const std::uint32_t set : {0u, 3u, 4u, 106u, 1013u, 1014u, 1015u, 2252u, 5u}) {
        const auto out = Converter::encode_wide_text(set, text);
        switch (set) {
        case 1013: check(!out); break;
        case 5: check(!out == !units.empty()); break;
        case 106: {
            check(out.has_value());
            check(sys::utf8::is_valid(as_string(*out)));
            check(sys::utf8::decode(as_string(*out)) == chars);
            break;
        }
        case 1014:
        case 1015:
            check(out && out->size() == units.size() * 2 &&
                  (units.empty() || std::memcmp(out->data(), units.data(), out->size()) == 0));
            break;
        case 0: {
            std::size_t narrow = 0;
            for (const std::uint16_t u : units) narrow += u < 0x100;
            check(out && out->size() == narrow);
            break;
        }
        default: {
            const bool ends_high = !units.empty() && units.back() >= 0xD800 && units.back() <= 0xDBFF;
            check(!out == ends_high);
            if (!out) break;
            check(out->size() == chars.size());
            for (std::size_t i = 0; i < out->size(); ++i) {
                check((*out)[i] != 0);
                if (chars[i] < 0x80 && chars[i] != 0) check((*out)[i] == chars[i]);
                if (chars[i] > 0xFFFF) check((*out)[i] == '?');
            }
        }
        }
    }
    return 0;
}

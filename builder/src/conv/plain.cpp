#include "conv/plain.h"

#include "sys/utf8.h"

#include <algorithm>
#include <cstring>

namespace conv::plain {

namespace {

bool has_high_byte(std::span<const std::uint8_t> bytes) {
    // Eight words at a time: most text files are ASCII from end to end.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    std::size_t i = 0;
    for (; i + 64 <= bytes.size(); i += 64) {
        std::uint64_t any = 0;
        for (std::size_t k = 0; k < 64; k += 8) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i + k, 8);
            any |= word;
        }
        if (any & kHigh) return true;
    }
    return std::any_of(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end(),
                       [](std::uint8_t b) { return b >= 0x80; });
}

bool supported(std::uint32_t charset) {
    switch (charset) {
    case 17: case 18: case 38: case 106: case 114: case 2025: case 2026: case 2084: case 8000: return true;
    default: return charset >= 2250 && charset <= 2258;
    }
}

}  // namespace

bool looks_utf8(std::span<const std::uint8_t> bytes) {
    return has_high_byte(bytes) && sys::utf8::is_valid(sys::utf8::as_text(bytes));
}

CharsetChange normalize_charset(std::uint32_t document, std::uint32_t page) {
    if (document != 0 || page == 0) return {false, document};
    return {true, supported(page) ? page : kWindows1252};
}

}  // namespace conv::plain

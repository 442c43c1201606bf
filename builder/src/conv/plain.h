// Plain-text pages: what the driver decides around them, before and after a page.
#pragma once

#include <cstdint>
#include <span>

namespace conv::plain {

inline constexpr std::uint32_t kUtf8 = 106;
inline constexpr std::uint32_t kWindows1252 = 2252;

// Whether the bytes hold at least one byte of 0x80 or more and are well-formed
// UTF-8 throughout (no overlong form, no surrogate, nothing past U+10FFFF).
bool looks_utf8(std::span<const std::uint8_t> bytes);

struct CharsetChange {
    bool changed = false;
    std::uint32_t charset = 0;  // the document's set after the page
};

// The document's character set after a page: the first page that has one fixes
// it; a set the writer does not support becomes windows-1252.
CharsetChange normalize_charset(std::uint32_t document, std::uint32_t page);

}  // namespace conv::plain

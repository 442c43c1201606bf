// Plain-text pages: a text file becomes one page of the document, one block
// with one style level, its line ends as line feeds and its tabs as spaces;
// and what the driver decides around such a page, before and after it.
#pragma once

#include "conv/failure.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace conv::out {
struct ConversionContext;
struct PageEntry;
}  // namespace conv::out

namespace conv::plain {

inline constexpr std::uint32_t kUtf8 = 106;
inline constexpr std::uint32_t kWindows1252 = 2252;

// Characters gathered before they are encoded into the page text: the encoder
// never sees more at once, so no buffer grows with the file.
inline constexpr std::size_t kRunUnits = 511;
// Longest title an 8-bit page takes from its file name, in bytes.
inline constexpr std::size_t kMaxTitle = 32;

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

// The title an 8-bit page takes from its URL: the file name without an
// extension of at most four letters, cut to kMaxTitle bytes, one unit per
// byte; empty when the name is.
std::vector<std::uint16_t> title_of(std::string_view url);

// Writes the text as the open page's one block (8-bit bytes or UTF-16 units):
// CR, LF and CR LF each end a line with one line feed, tabs stop every tab
// width columns, NULs are dropped.
Result<void> page_text(out::ConversionContext& context, std::span<const std::uint8_t> text);
Result<void> page_text(out::ConversionContext& context, std::span<const std::uint16_t> text);

// One text file as one page under its file URL. `charset` is 106 for text
// that looks_utf8 accepted, 0 for 8-bit text. The page's character set comes
// back (0 or 106).
Result<std::uint32_t> convert_plain_page(out::ConversionContext& context, std::span<const std::uint8_t> bytes,
                                         const out::PageEntry& page, std::uint32_t charset);

}  // namespace conv::plain

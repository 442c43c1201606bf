// Facts of the document format that the reader and the writer both rely on,
// defined once so the two sides cannot drift apart.
#pragma once

#include <cstddef>

namespace vazir {

// Sections named by record 0, each a first record and a record count.
inline constexpr std::size_t SECTION_COUNT = 18;
// Bytes of record 0.
inline constexpr std::size_t RECORD_ZERO_SIZE = 212;
// Text is compressed in blocks of 4096 bytes, eight to a text record, so text
// record k holds the text offsets [k × 32768, (k + 1) × 32768).
inline constexpr std::size_t TEXT_BLOCK_SIZE = 4096;
inline constexpr std::size_t BLOCKS_PER_TEXT_RECORD = 8;
inline constexpr std::size_t TEXT_RECORD_SPAN = TEXT_BLOCK_SIZE * BLOCKS_PER_TEXT_RECORD;

}  // namespace vazir

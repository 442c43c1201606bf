// The generated tables behind read::charset and read::mbcs
// (format/tools/gen_charset_tables.py writes their definitions).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qr::read::charset_data {

// A run of a single-byte table covers the bytes from `start` to the next run's
// start: the first `explicit_count` bytes take their code points from the pool
// (0xFFFF: unmapped), the rest continue linearly from `base` (0xFFFF: unmapped).
struct SingleByteRun {
    std::uint8_t start;
    std::uint8_t explicit_count;
    std::uint16_t pool_offset;
    std::uint16_t base;
};

struct GbRange {
    std::uint32_t pointer;
    std::uint32_t code_point;
};

extern const std::uint16_t single_byte_pool[];
extern const SingleByteRun single_byte_runs[];
extern const std::uint16_t single_byte_first_run[20];  // table t: runs [first[t], first[t + 1])

// The multi-byte tables, packed: a word 0x8000 | n is followed by the first of
// n consecutive code points (0xFFFF: n unmapped entries); a word n below 0x8000
// is followed by n entries. Unpacked they are the 94 x 94 tables (index
// (row - 1) * 94 + cell - 1), the GB two-byte index (23940 entries) and the
// Big5 index (19782 entries); 0xFFFF is unmapped.
extern const std::uint16_t jis0208_packed[];
extern const std::size_t jis0208_packed_size;
extern const std::uint16_t jis0212_packed[];
extern const std::size_t jis0212_packed_size;
extern const std::uint16_t ksx1001_packed[];
extern const std::size_t ksx1001_packed_size;
extern const std::uint16_t gb_two_byte_packed[];
extern const std::size_t gb_two_byte_packed_size;
extern const std::uint16_t big5_packed[];
extern const std::size_t big5_packed_size;
extern const GbRange gb_ranges[];
extern const std::size_t gb_range_count;

}  // namespace qr::read::charset_data

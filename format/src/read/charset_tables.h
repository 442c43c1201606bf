// The generated tables behind read::charset, read::mbcs and read::search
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

// `count` code points first, first + stride, ... lower-case to themselves + delta.
struct LowerRun {
    std::uint32_t first;
    std::uint16_t count;
    std::uint8_t stride;
    std::int32_t delta;
};

struct GbRange {
    std::uint32_t pointer;
    std::uint32_t code_point;
};

extern const std::uint16_t single_byte_pool[];
extern const SingleByteRun single_byte_runs[];
extern const std::uint16_t single_byte_first_run[20];  // table t: runs [first[t], first[t + 1])
extern const LowerRun lower_runs[];
extern const std::size_t lower_run_count;

// 94 x 94, indexed (row - 1) * 94 + (cell - 1); 0xFFFF: unmapped.
extern const std::uint16_t jis0208[8836];
extern const std::uint16_t jis0212[8836];
extern const std::uint16_t ksx1001[8836];
extern const std::uint16_t gb_two_byte[23940];
extern const GbRange gb_ranges[];
extern const std::size_t gb_range_count;
extern const std::uint16_t big5[19782];

}  // namespace qr::read::charset_data

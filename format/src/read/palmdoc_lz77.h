// The PalmDoc LZ77 scheme, one record at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "read/error.h"

namespace qr::read::palmdoc {

// Appends the decoded bytes of one compressed record to `out`. `max_size` is
// the most the record may decode to; back-references reach only into this
// record's own output. On failure `out` is left as it was.
Result<void> decode_lz77(std::span<const std::uint8_t> record, std::size_t max_size, std::vector<std::uint8_t>& out);

}  // namespace qr::read::palmdoc

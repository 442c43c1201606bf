// Preformatted blocks (section 7): text ranges whose line breaks and spacing
// are shown as written, with the per-row values of the table's byte column.
#pragma once

#include <cstdint>
#include <vector>

#include "read/bytes.h"
#include "read/doc.h"
#include "read/error.h"

namespace qr::read::page {

struct PreformattedBlock {
    std::uint32_t start = 0;
    std::uint32_t end = 0;  // start + length
    std::uint16_t first = 0;
    std::uint16_t second = 0;
    std::uint8_t byte = 0;
    bool operator==(const PreformattedBlock&) const = default;
};

// The blocks of section 7 that concern [start, end), in row order: every row
// from the one that holds start, less a block that starts before start and
// ends at or before it. The first failure is the result.
Result<std::vector<PreformattedBlock>> preformatted_blocks(const doc::Document& doc, std::uint32_t start,
                                                           std::uint32_t end);

// Decodes the byte column of one section-7 record against its keys and lengths.
Result<std::vector<PreformattedBlock>> decode_preformatted(const std::vector<std::uint32_t>& keys,
                                                           const std::vector<std::uint32_t>& lengths,
                                                           ByteSpan byte_column);

}  // namespace qr::read::page

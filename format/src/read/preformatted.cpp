/*
 * Turns section-7 rows into preformatted blocks. preformatted_blocks takes the section table's
 * rows for a range, decodes a row's record with decode_preformatted only when that record differs
 * from the previous row's, and picks the row's block out by index. decode_preformatted pairs each
 * key and length with a four-byte row of the record's byte column, and can widen two of the row's
 * values from an extension area that all rows share.
 */
#include "read/preformatted.h"

#include <algorithm>

#include "read/sections.h"

namespace qr::read::page {
namespace {

// Row flag: take the high bytes of first and second from the next unused extension pair.
constexpr std::uint8_t kExtended = 0x10;

FormatError short_column() { return FormatError::truncated("section-7 preformatted blocks"); }

}  // namespace

Result<std::vector<PreformattedBlock>> decode_preformatted(const std::vector<std::uint32_t>& keys,
                                                           const std::vector<std::uint32_t>& lengths,
                                                           ByteSpan col) {
    const std::size_t n = std::min(keys.size(), lengths.size());
    if (col.size() < 2 || (col.size() - 2) / 4 < keys.size()) return short_column();
    // The extension offset counts from byte 2, just after the offset itself.
    const std::size_t h = *u16_at(col, 0);
    // Empty when it would start past the column.
    const ByteSpan extension = h <= col.size() - 2 ? col.subspan(2 + h) : ByteSpan{};
    std::size_t pairs_taken = 0;
    std::vector<PreformattedBlock> blocks;
    blocks.reserve(n);  // bounded: 4 bytes per row were checked
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t at = 2 + 4 * i;
        std::uint32_t first = col[at + 2], second = col[at + 3];
        // Extended rows consume extension pairs in row order. A row 10 07 34 56 with pair 12 AB
        // gives first 0x1234, second 0xAB56 and byte 7.
        if (col[at] & kExtended) {
            if ((extension.size() / 2) <= pairs_taken) return short_column();
            first |= std::uint32_t(extension[2 * pairs_taken]) << 8;
            second |= std::uint32_t(extension[2 * pairs_taken + 1]) << 8;
            ++pairs_taken;
        }
        // Summed in 64 bits so that an end past 32 bits fails instead of wrapping.
        const std::uint64_t end = std::uint64_t(keys[i]) + lengths[i];
        if (end > 0xFFFFFFFFu) return FormatError::damaged("section-7 block past 2^32");
        blocks.push_back(PreformattedBlock{keys[i], static_cast<std::uint32_t>(end), static_cast<std::uint16_t>(first),
                                           static_cast<std::uint16_t>(second), col[at + 1]});
    }
    return blocks;
}

Result<std::vector<PreformattedBlock>> preformatted_blocks(const doc::Document& doc, std::uint32_t start,
                                                           std::uint32_t end) {
    auto table = tables::section_table(doc, 7, start, end);
    if (!table) return table.error();
    std::vector<PreformattedBlock> kept;
    std::vector<PreformattedBlock> decoded;  // the blocks of the current record
    bool have_record = false;
    std::uint32_t current = 0;
    for (const tables::TableRow& row : table->rows) {
        // Only the latest record's blocks are kept, so a record is decoded again if its rows are
        // not consecutive.
        if (!have_record || row.record != current) {
            const auto rec = doc.record(row.record);
            if (!rec) return FormatError::damaged("section-7 record past the last record");
            auto parsed = tables::read_table_record(*rec);
            if (!parsed) return parsed.error();
            if (parsed->layout != 2 || parsed->column_kind != 3) {
                return FormatError::damaged("section-7 table without its byte column");
            }
            auto blocks = decode_preformatted(parsed->keys, parsed->values, parsed->raw);
            if (!blocks) return blocks.error();
            decoded = std::move(blocks).value();
            current = row.record;
            have_record = true;
        }
        if (row.index >= decoded.size()) return FormatError::damaged("section-7 entry past its record");
        const PreformattedBlock& b = decoded[row.index];
        // Drops only a block lying wholly before start. With start 100, [40, 100) is dropped and
        // [40, 101) is kept.
        if (start <= b.start || start < b.end) kept.push_back(b);
    }
    return kept;
}

}  // namespace qr::read::page

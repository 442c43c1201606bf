/*
 * Reads a document's image table and decodes its images. read_image_table builds the table once
 * through the document's lazy slot. image_table_location finds the directory's image-table entry,
 * and build_image_table checks that its field widths are 8, 4 and 4 before appending each 04 05
 * record's entries in order, keeping the entries read before any failure. decode_image then looks
 * an id up, lays its 04 04 tile records out as a grid of columns and rows, and writes each tile's
 * pixels into one RGBA buffer at its place.
 */
#include "read/image.h"

#include <algorithm>
#include <cstring>

#include "read/props.h"

namespace qr::read::image {
namespace {

// The fixed head of a 04 05 record: main entries start right after it, and the column offsets read
// at 10 and 12 count from its end.
constexpr std::size_t kRecordHead = 14;
constexpr std::size_t kEntrySize = 8;
constexpr std::size_t kColumnValueSize = 4;
constexpr std::uint8_t kTiled = 0x01;
// An entry flagged with either bit takes the next 4-byte value of that column; an unflagged entry
// reads zeros instead.
constexpr std::uint8_t kHasColumn0 = 0x10;
constexpr std::uint8_t kHasColumn1 = 0x20;

FormatError table_truncated() { return FormatError::truncated("04 05 image table"); }
FormatError tiles_past_last() { return FormatError::damaged("image tiles past the last record"); }

// The values of one optional column, one per flagged entry, or nothing when they
// run past the record.
std::optional<ByteSpan> column_values(ByteSpan rec, std::uint16_t offset, std::size_t flagged) {
    // With no flagged entries the column is never read, whatever its offset says.
    if (flagged == 0) return ByteSpan{};
    // Example: an offset of 40 with 3 flagged entries needs bytes 54 to 65 of the record.
    return slice_at(rec, kRecordHead + std::size_t(offset), flagged * kColumnValueSize);
}

// Appends the entries of one 04 05 record to `entries`, or fails leaving them unchanged.
Result<void> read_table_record(const doc::Document& doc, std::uint32_t number, std::vector<ImageEntry>& entries) {
    const auto rec = doc.record(number);
    if (!rec) return FormatError::damaged("04 05 past the last record");
    ByteReader r(*rec);
    if (rec->size() < kRecordHead) return table_truncated();
    // Bytes 0-1 must be 0x0405 and byte 4 must be 6; byte 5 selects the table type, and only 0 is
    // the image table.
    if (r.u16(0) != 0x0405 || r.u8(4) != 6) return FormatError::damaged("not a 04 05 record");
    if (r.u8(5) != 0) return FormatError::unsupported("04 05 of another type than the image table");
    const std::uint16_t first = r.u16(6), last = r.u16(8);
    if (last < first) return FormatError::damaged("04 05 last image before the first");
    // first and last are inclusive: first 10 and last 12 give 3 entries, which take 24 bytes of
    // main entries.
    const std::size_t n = std::size_t(last) - first + 1;
    const auto main = slice_at(*rec, kRecordHead, n * kEntrySize);
    if (!main) return table_truncated();

    // Counting the flagged entries first tells how many values each column holds, so both columns
    // are bounds-checked once, before any entry is built.
    std::size_t flagged0 = 0, flagged1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t flags = (*main)[i * kEntrySize];
        flagged0 += (flags & kHasColumn0) != 0;
        flagged1 += (flags & kHasColumn1) != 0;
    }
    const auto column0 = column_values(*rec, r.u16(10), flagged0);
    const auto column1 = column_values(*rec, r.u16(12), flagged1);
    if (!column0 || !column1) return table_truncated();

    std::vector<ImageEntry> read;
    read.reserve(n);  // bounded by the record's own bytes
    std::size_t next0 = 0, next1 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* m = main->data() + i * kEntrySize;
        std::uint8_t c0[4] = {0, 0, 0, 0}, c1[4] = {0, 0, 0, 0};
        // next0 and next1 advance only on flagged entries, so the k-th flagged entry takes value k
        // of its column.
        if (m[0] & kHasColumn0) std::memcpy(c0, column0->data() + kColumnValueSize * next0++, 4);
        if (m[0] & kHasColumn1) std::memcpy(c1, column1->data() + kColumnValueSize * next1++, 4);
        ImageEntry e;
        // Column 0 supplies the high bytes of width and height: m[2] = 0x20 with c0[0] = 1 gives a
        // width of 288.
        e.width = static_cast<std::uint16_t>(m[2] + 256 * c0[0]);
        e.height = static_cast<std::uint16_t>(m[3] + 256 * c0[1]);
        e.first_tile_record = static_cast<std::uint16_t>((m[4] << 8) | m[5]);
        e.carried_value = static_cast<std::uint16_t>((m[6] << 8) | m[7]);
        e.tile_width_log = c0[2];
        e.tile_height_log = c0[3];
        e.flags = m[0];
        e.source = m[1];
        e.carried_byte = c1[0];
        read.push_back(e);
    }
    // Each record must continue the ids already read, so the first record starts at id 0 and each
    // later one at the count so far. Entries are appended only after both checks, so a failure
    // leaves the table unchanged.
    if (first != entries.size()) return FormatError::damaged("04 05 image records out of order");
    if (entries.size() + n > kMaxImages) return FormatError::damaged("04 05 image table past 65536 entries");
    entries.insert(entries.end(), read.begin(), read.end());
    return {};
}

// A tile dimension: 2^log below 16, else wide enough for any image.
std::uint32_t tile_side(std::uint8_t log) { return log < 16 ? (1u << log) : 65536u; }

}  // namespace

Result<std::optional<ImageTableLocation>> image_table_location(const doc::Document& doc) {
    const auto& props = props::read_properties(doc);
    if (!props) return props.error();
    const props::DirectoryEntry* entry = props->find(props::kImageTableKind);
    // No image-table entry yields an empty optional, which build_image_table treats as a document
    // without images.
    if (entry == nullptr) return std::optional<ImageTableLocation>{};
    return std::optional<ImageTableLocation>(ImageTableLocation{entry->first_record, entry->record_count, entry->widths});
}

ImageTable build_image_table(const doc::Document& doc) {
    ImageTable table;
    auto location = image_table_location(doc);
    if (!location) {
        table.failure = location.error();
        return table;
    }
    // A missing table is not a failure: the table stays empty and has no failure set.
    if (!location->has_value()) return table;
    const ImageTableLocation& at = **location;
    const std::vector<std::uint8_t> expected = {8, 4, 4};
    if (at.widths != expected) {
        table.failure = FormatError::unsupported("04 06 field widths of the image table");
        return table;
    }
    // The first record that fails stops the loop, and the entries of the records before it are
    // kept.
    for (std::uint32_t k = 0; k < at.record_count; ++k) {
        auto done = read_table_record(doc, std::uint32_t(at.first_record) + k, table.entries);
        if (!done) {
            table.failure = done.error();
            break;
        }
    }
    return table;
}

const ImageTable& read_image_table(const doc::Document& doc) {
    // The lambda always yields a value, so any problem travels in the table's failure field rather
    // than as an error.
    return doc.image_table.get([&]() -> Result<ImageTable> { return build_image_table(doc); }).value();
}

Result<ImageEntry> image_entry(const doc::Document& doc, std::uint16_t id) {
    const ImageTable& table = read_image_table(doc);
    // An id below the number of entries read is served even when a later record failed.
    if (id < table.entries.size()) return table.entries[id];
    // Past the entries read, the stored failure is returned when there is one; otherwise the
    // result is a damaged error.
    if (table.failure) return *table.failure;
    return FormatError::damaged("image id past the image table");
}

Result<DecodedImage> decode_image(const doc::Document& doc, std::uint16_t id) {
    auto found = image_entry(doc, id);
    if (!found) return found.error();
    const ImageEntry& e = *found;
    switch (e.source) {
        case 0: break;
        case 1:
            return FormatError::unsupported(
                "image that scales another entry (a scaled copy from the converter's image placement, "
                "entry byte +5 = 1)");
        case 2:
            return FormatError::unsupported(
                "lossy (JPEG) image record (a JPEG kept whole by the converter's image records, "
                "entry byte +5 = 2)");
        default: return FormatError::unsupported("image entry of an unknown source (byte +5 above 2)");
    }
    DecodedImage out;
    out.width = e.width;
    out.height = e.height;
    // A zero width or height means no tiles, so the result has empty pixels.
    if (e.width == 0 || e.height == 0) return out;

    const bool tiled = (e.flags & kTiled) != 0;
    // 32 bits: a side of 65536 would be 0 in 16.
    const std::uint32_t tile_w = tiled ? tile_side(e.tile_width_log) : e.width;
    const std::uint32_t tile_h = tiled ? tile_side(e.tile_height_log) : e.height;
    // Ceiling division: a 300 by 100 image with 128-pixel tiles takes 3 columns and 1 row, so it
    // needs 3 records from first_tile_record. An untiled image is a single tile.
    const std::uint32_t columns = (e.width + tile_w - 1) / tile_w;
    const std::uint32_t rows = (e.height + tile_h - 1) / tile_h;
    const std::uint64_t tiles = std::uint64_t(columns) * rows;
    // Computed in 64 bits so that the sum cannot wrap before it is compared with the record count.
    if (e.first_tile_record + tiles > doc.record_count) return tiles_past_last();
    const std::uint64_t pixel_count = std::uint64_t(e.width) * e.height;
    if (pixel_count > palm::kMaxPixels) return FormatError::unsupported("image above 64 MiB");

    for (std::uint64_t k = 0; k < tiles; ++k) {
        // Tiles run row by row: with 3 columns, k = 4 is column 1 of row 1, at x = tile_w and y =
        // tile_h.
        const std::uint32_t x = static_cast<std::uint32_t>(k % columns) * tile_w;
        const std::uint32_t y = static_cast<std::uint32_t>(k / columns) * tile_h;
        // Edge tiles are cut to what remains, so the last column of a 300-wide image with
        // 128-pixel tiles expects 44 pixels.
        const std::uint32_t want_w = std::min(tile_w, e.width - x);
        const std::uint32_t want_h = std::min(tile_h, e.height - y);
        const auto rec = doc.record(static_cast<std::uint32_t>(e.first_tile_record + k));
        if (!rec) return tiles_past_last();
        if (rec->size() < 2 || (*rec)[0] != 0x04 || (*rec)[1] != 0x04) {
            return FormatError::damaged("image tile not a 04 04 record");
        }
        auto tile = palm::read_tile(*rec);
        if (!tile) return tile.error();
        if (tile->width() != want_w || tile->height() != want_h) {
            return FormatError::damaged("image tile of another size than its place in the grid");
        }
        // Sized on the first tile that decodes, within the limit checked above.
        if (out.pixels.empty()) out.pixels.assign(static_cast<std::size_t>(pixel_count) * 4, 0);
        const std::size_t stride = std::size_t(e.width) * 4;
        // Each tile row is written stride bytes below the previous one, starting at the tile's x,
        // y place in the image buffer.
        palm::write_pixels(*tile, out.pixels.data() + std::size_t(y) * stride + std::size_t(x) * 4, stride);
    }
    return out;
}

}  // namespace qr::read::image

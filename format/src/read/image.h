// The pictures of a document: the image table (04 05 records) that describes each
// image by id, and images decoded from their grid of 04 04 tile records.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "read/doc.h"
#include "read/error.h"
#include "read/palm.h"

namespace qr::read::image {

struct ImageEntry {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t first_tile_record = 0;  // a record number
    std::uint16_t carried_value = 0;      // kept, not used by the reader
    std::uint8_t tile_width_log = 0;
    std::uint8_t tile_height_log = 0;
    std::uint8_t flags = 0;   // bit 0: tiled
    std::uint8_t source = 0;  // 0: a grid of 04 04 tiles; 1: scales another entry; 2: lossy
    std::uint8_t carried_byte = 0;  // kept, not used by the reader
    bool operator==(const ImageEntry&) const = default;
};

// The entries read, in id order, and the failure that stopped the reading; the
// entries read before a failure are still served.
struct ImageTable {
    std::vector<ImageEntry> entries;
    std::optional<FormatError> failure;
};

// At most this many entries: ids are 16-bit.
constexpr std::size_t kMaxImages = 65536;

// The document's image table, read on first use and kept (borrowed from the document).
const ImageTable& read_image_table(const doc::Document& doc);

// The entry of an image id, or why there is none.
Result<ImageEntry> image_entry(const doc::Document& doc, std::uint16_t id);

// Decodes an image into RGBA pixels; nothing is kept.
Result<DecodedImage> decode_image(const doc::Document& doc, std::uint16_t id);

// Where the property directory puts the image table: its records and field widths.
struct ImageTableLocation {
    std::uint16_t first_record = 0;
    std::uint16_t record_count = 0;
    std::vector<std::uint8_t> widths;
};

// The directory's image-table entry, nothing when it has none, or the failure of
// the document's properties.
Result<std::optional<ImageTableLocation>> image_table_location(const doc::Document& doc);

// Reads the table from its location, with no caching.
ImageTable build_image_table(const doc::Document& doc);

}  // namespace qr::read::image

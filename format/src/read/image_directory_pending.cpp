// Stands in for the properties module until it lands; delete this file then and
// take the kind-9 entry of props::read_properties' directory (its failure is the
// properties' failure). Only the directory decides whether the properties fail,
// so reading it alone gives the same outcomes.
#include "read/image.h"

namespace qr::read::image {
namespace {

constexpr std::uint8_t kImageTableKind = 9;

}  // namespace

Result<std::optional<ImageTableLocation>> image_table_location(const doc::Document& doc) {
    if (doc.property_directory == 0) return std::optional<ImageTableLocation>{};
    const auto rec = doc.record(doc.property_directory);
    if (!rec) return FormatError::damaged("04 06 past the last record");
    if (rec->size() < 8) return FormatError::truncated("04 06 directory");
    ByteReader r(*rec);
    if (r.u16(0) != 0x0406) return FormatError::damaged("not a 04 06 record");
    if (r.u8(4) != 4 || r.u8(7) != 8) return FormatError::damaged("04 06 header");
    const std::size_t announced = r.u8(6);
    if (announced == 0) return std::optional<ImageTableLocation>{};

    // Entries are read to the record's end; the count is a lower bound.
    std::optional<ImageTableLocation> found;
    std::size_t complete = 0;
    std::size_t at = 8;
    while (rec->size() - at >= 8) {
        const std::size_t widths = std::size_t(r.u8(at + 1)) + 1;
        const auto width_bytes = slice_at(*rec, at + 8, widths);
        if (!width_bytes) break;
        ++complete;
        if (r.u8(at) == kImageTableKind && !found) {  // the first listing wins
            found = ImageTableLocation{r.u16(at + 4), r.u16(at + 6), {width_bytes->begin(), width_bytes->end()}};
        }
        at += 8 + widths + (widths % 2);
        if (at >= rec->size()) break;
    }
    if (complete < announced) return FormatError::truncated("04 06 directory");
    return found;
}

}  // namespace qr::read::image

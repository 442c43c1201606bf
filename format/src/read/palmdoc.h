// PalmDoc texts: a "TEXt" database decoded whole when it is opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "read/container.h"

namespace qr::read::doc {

// Where a PalmDoc text lies when it is not decoded: `length` bytes of the file from `start`.
struct TextInFile {
    std::size_t start = 0;
    std::size_t length = 0;
};

// A PalmDoc text as the Document keeps it: none (an vAzir document), its decoded bytes
// (exactly the text length), or, uncompressed, where it lies in the file. An uncompressed text
// is the file's records as they lie, one after the other, so it is not copied (a hundred
// megabytes would be).
using PalmDocSource = std::variant<std::monostate, std::vector<std::uint8_t>, TextInFile>;

// What a decoded PalmDoc text gives the Document.
struct PalmDocText {
    DocFields fields;  // header fields, text length, date, character set
    PalmDocSource text;
    std::vector<std::uint32_t> page_starts;
};

// Decodes the text records of a PalmDoc database and cuts it into pages.
// `record_offsets` are checked (read_record_list). Fails with the FormatError
// of the first problem met; never throws.
Result<PalmDocText> read_palmdoc(ByteSpan file, std::span<const std::uint64_t> record_offsets,
                                 const PdbHeader& header);

// Page starts of a PalmDoc text: pages of at most 65536 bytes, cut after the
// last line feed of the second half of that span where there is one.
std::vector<std::uint32_t> palmdoc_page_starts(std::span<const std::uint8_t> text);

// A Palm date (seconds since 1904-01-01 00:00:00) in the proleptic Gregorian
// calendar; 0 gives the all-zero date.
DocDate palm_date(std::uint32_t seconds);

}  // namespace qr::read::doc

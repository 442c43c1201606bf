// The Palm database container and the fields of record 0: what a file is
// checked against before a Document is built from it. Knows nothing of the
// Document itself, so the PalmDoc reader can build on it too.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "docdate/docdate.h"
#include "read/bytes.h"
#include "read/error.h"
#include "vazir/vazir.h"

namespace qr::read::doc {

enum class DocumentKind { Vazir3, PalmDoc };

using DocDate = docdate::DocDate;

using TypeCreator = std::array<std::uint8_t, 8>;

// What the 78-byte database header gives.
struct PdbHeader {
    std::string name;  // UTF-8, decoded from windows-1252
    TypeCreator type_creator{};
    std::uint16_t attributes = 0;
    std::uint32_t created = 0;   // seconds since 1904-01-01
    std::uint32_t modified = 0;  // seconds since 1904-01-01
};

// One of the 18 sections named in record 0.
struct SectionRange {
    std::uint16_t first = 0;  // first record
    std::uint16_t count = 0;  // number of records
    bool operator==(const SectionRange&) const = default;
};

constexpr std::size_t kSectionCount = vazir::SECTION_COUNT;

// One entry per record, then the file length: record i is [offsets[i], offsets[i + 1]).
using RecordOffsets = std::vector<std::uint64_t>;
using FileImage = std::vector<std::uint8_t>;

// The scalar fields of a Document, in the Document's order.
struct DocFields {
    std::string name;
    TypeCreator type_creator{};
    DocDate date;
    std::array<SectionRange, kSectionCount> sections{};
    std::uint32_t created = 0;
    std::uint32_t modified = 0;
    std::uint32_t record_count = 0;
    std::uint32_t text_length = 0;
    std::uint16_t closing_record = 0;
    std::uint16_t bookmark_record = 0;
    std::uint16_t attributes = 0;
    std::uint16_t value_24 = 0;  // record 0 values kept but read by no operation
    std::uint16_t value_26 = 0;
    std::uint16_t value_30 = 0;
    std::uint16_t text_flags = 0;  // 0x10 UTF-16BE, 0x08 UTF-8
    std::uint16_t mib_enum = 0;    // character set
    std::uint16_t value_64 = 0;
    std::uint16_t property_directory = 0;
    std::uint16_t value_136 = 0;
};

// The kind a type and creator name, or why such a file is refused.
Result<DocumentKind> kind_of(const TypeCreator& type_creator);

// Reads the 78-byte header: a Palm database of a kind we read, or why not.
Result<DocumentKind> document_kind(ByteSpan bytes);

Result<PdbHeader> read_pdb_header(ByteSpan bytes);

// The record offsets, checked to lie in order within the file, with the file
// length appended.
Result<RecordOffsets> read_record_list(ByteSpan bytes);

// Record n of a file as its checked offsets give it, or nothing when the list
// does not hold it within the file.
std::optional<ByteSpan> record_in(ByteSpan file, std::span<const std::uint64_t> offsets, std::size_t n);

}  // namespace qr::read::doc

/*
 * Reads a Palm database's 78-byte header and its record list. kind_of classifies a file by type
 * and creator, and read_pdb_header takes the name, attributes, dates and type/creator.
 * read_record_list checks the offsets and appends the file length, so record_in can slice any
 * record n as [offsets[n], offsets[n + 1]).
 */
#include "read/container.h"

#include <algorithm>
#include <cstring>

#include "read/cp1252.h"

namespace qr::read::doc {
namespace {

// The record count is the two bytes at 76, and the 8-byte list entries start right after the
// header.
constexpr std::size_t kHeaderSize = 78;

bool type_is(const TypeCreator& tc, const char* type) { return std::memcmp(tc.data(), type, 4) == 0; }
bool creator_is(const TypeCreator& tc, const char* creator) { return std::memcmp(tc.data() + 4, creator, 4) == 0; }

FormatError header_truncated() { return FormatError::truncated("PDB header"); }

}  // namespace

Result<DocumentKind> kind_of(const TypeCreator& tc) {
    // A vAzir 3 file needs both the type and the creator to match; a PalmDoc is known by its type
    // alone.
    if (type_is(tc, "ZUvu") && creator_is(tc, "RidI")) return DocumentKind::Vazir3;
    if (type_is(tc, "TEXt")) return DocumentKind::PalmDoc;
    if (type_is(tc, "ToGo")) return FormatError::unsupported("vAzir 1.x/2.x document (ToGo), not supported");
    return FormatError::not_vazir(tc);
}

std::optional<ByteSpan> record_in(ByteSpan file, std::span<const std::uint64_t> offsets, std::size_t n) {
    // offsets ends with the file length, so only n below size - 1 names a record.
    if (offsets.size() < 2 || n >= offsets.size() - 1) return std::nullopt;
    const std::uint64_t start = offsets[n], end = offsets[n + 1];
    if (start > end || end > file.size()) return std::nullopt;
    return file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

Result<PdbHeader> read_pdb_header(ByteSpan bytes) {
    if (bytes.size() < kHeaderSize) return header_truncated();
    PdbHeader h;
    const auto name_field = bytes.first(32);
    // The name field is 32 bytes; without a NUL, all 32 are decoded.
    const auto nul = std::find(name_field.begin(), name_field.end(), std::uint8_t{0});
    h.name = cp1252::decode(name_field.first(static_cast<std::size_t>(nul - name_field.begin())));
    ByteReader r(bytes);
    h.attributes = r.u16(32);
    h.created = r.u32(36);
    h.modified = r.u32(40);
    std::copy_n(bytes.begin() + 60, 8, h.type_creator.begin());
    return h;
}

Result<RecordOffsets> read_record_list(ByteSpan bytes) {
    if (bytes.size() < kHeaderSize) return header_truncated();
    const std::size_t n = *u16_at(bytes, 76);
    const std::uint64_t list_end = kHeaderSize + 8 * std::uint64_t(n);
    if (bytes.size() < list_end) return FormatError::truncated("record list");
    RecordOffsets offsets;
    offsets.reserve(n + 1);  // bounded: the list itself lies within the file
    // Offsets must not decrease and must not point into the list itself; equal neighbours give an
    // empty record. With 2 records the list ends at 78 + 16 = 94.
    std::uint64_t lower = list_end;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t off = *u32_at(bytes, kHeaderSize + 8 * i);
        if (off < lower) return FormatError::damaged("record offsets out of order");
        if (off > bytes.size()) return FormatError::truncated("record data");
        offsets.push_back(off);
        lower = off;
    }
    offsets.push_back(bytes.size());
    return offsets;
}

Result<DocumentKind> document_kind(ByteSpan bytes) {
    auto header = read_pdb_header(bytes);
    if (!header) return header.error();
    return kind_of(header->type_creator);
}

}  // namespace qr::read::doc

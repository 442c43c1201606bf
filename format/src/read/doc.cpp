#include "read/doc.h"

#include <algorithm>
#include <cstring>

#include "read/bookmarks.h"
#include "read/cp1252.h"
#include "read/palmdoc.h"

namespace qr::read::doc {
namespace {

constexpr std::size_t kHeaderSize = 78;
constexpr std::size_t kRecord0Size = 212;
constexpr std::size_t kClosingRecordMin = 8;
constexpr std::uint16_t kWindows1252 = 2252;

bool type_is(const TypeCreator& tc, const char* type) { return std::memcmp(tc.data(), type, 4) == 0; }
bool creator_is(const TypeCreator& tc, const char* creator) { return std::memcmp(tc.data() + 4, creator, 4) == 0; }

FormatError header_truncated() { return FormatError::truncated("PDB header"); }

// The kind a type and creator name, or why the file is refused.
Result<DocumentKind> kind_of(const TypeCreator& tc) {
    if (type_is(tc, "ZUvu") && creator_is(tc, "RidI")) return DocumentKind::Vazir3;
    if (type_is(tc, "TEXt")) return DocumentKind::PalmDoc;
    if (type_is(tc, "ToGo")) return FormatError::unsupported("vAzir 1.x/2.x document (ToGo), not supported");
    return FormatError::not_vazir(tc);
}

// A record as read during classification, before the Document exists.
std::optional<ByteSpan> record_in(ByteSpan file, const RecordOffsets& offsets, std::size_t n) {
    if (offsets.empty() || n >= offsets.size() - 1) return std::nullopt;
    const std::uint64_t start = offsets[n], end = offsets[n + 1];
    if (start > end || end > file.size()) return std::nullopt;
    return file.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

DocFields vazir_fields(const PdbHeader& header, ByteSpan r0, std::uint32_t record_count) {
    ByteReader r(r0);  // r0 holds at least 212 bytes: no read below can fail
    DocFields f;
    f.name = header.name;
    f.type_creator = header.type_creator;
    f.date = DocDate{r.u16(12), r.u8(14), r.u8(15), r.u8(16), r.u8(17), r.u8(18)};
    for (std::size_t i = 0; i < kSectionCount; ++i) {
        f.sections[i] = SectionRange{r.u16(140 + 2 * i), r.u16(176 + 2 * i)};
    }
    f.created = header.created;
    f.modified = header.modified;
    f.record_count = record_count;
    f.text_length = r.u32(20);
    f.closing_record = r.u16(32);
    f.bookmark_record = r.u16(34);
    f.attributes = header.attributes;
    f.value_24 = r.u16(24);
    f.value_26 = r.u16(26);
    f.value_30 = r.u16(30);
    f.text_flags = r.u16(36);
    f.mib_enum = r.u16(58);
    f.value_64 = r.u16(64);
    f.property_directory = r.u16(130);
    f.value_136 = r.u16(136);
    return f;
}

}  // namespace

Document::Document(RecordOffsets record_offsets_, FileImage file_image_, DocFields f,
                   std::optional<std::vector<std::uint8_t>> palmdoc_text_)
    : record_offsets(std::move(record_offsets_)),
      name(std::move(f.name)),
      type_creator(f.type_creator),
      date(f.date),
      sections(f.sections),
      created(f.created),
      modified(f.modified),
      record_count(f.record_count),
      text_length(f.text_length),
      closing_record(f.closing_record),
      bookmark_record(f.bookmark_record),
      attributes(f.attributes),
      value_24(f.value_24),
      value_26(f.value_26),
      value_30(f.value_30),
      text_flags(f.text_flags),
      mib_enum(f.mib_enum),
      value_64(f.value_64),
      property_directory(f.property_directory),
      value_136(f.value_136),
      file_image(std::move(file_image_)),
      palmdoc_text(std::move(palmdoc_text_)) {}

std::optional<ByteSpan> Document::record(std::uint32_t n) const {
    return record_in(file_image, record_offsets, n);
}

Result<PdbHeader> read_pdb_header(ByteSpan bytes) {
    if (bytes.size() < kHeaderSize) return header_truncated();
    PdbHeader h;
    const auto name_field = bytes.first(32);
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

Result<std::shared_ptr<const Document>> classify_document(FileImage file_image) {
    const ByteSpan file = file_image;
    auto header = read_pdb_header(file);
    if (!header) return header.error();
    auto kind = kind_of(header->type_creator);
    if (!kind) return kind.error();
    auto offsets = read_record_list(file);
    if (!offsets) return offsets.error();
    const auto record_count = static_cast<std::uint32_t>(offsets->size() - 1);

    if (*kind == DocumentKind::PalmDoc) {
        auto text = read_palmdoc(file, *offsets, *header);
        if (!text) return text.error();
        DocFields f = std::move(text->fields);
        f.record_count = record_count;
        f.sections = {};
        f.closing_record = 0;
        f.bookmark_record = 0;
        f.text_flags = 0;
        f.mib_enum = kWindows1252;
        auto doc = std::make_shared<Document>(std::move(offsets).value(), std::move(file_image), std::move(f),
                                              std::move(text->text));
        doc->page_starts.preset(std::move(text->page_starts));
        doc->bookmarks.preset(std::vector<names::DocumentBookmark>{});
        return std::shared_ptr<const Document>(std::move(doc));
    }

    if (record_count == 0) return FormatError::damaged("no record 0");
    const auto r0 = record_in(file, *offsets, 0);
    if (!r0 || r0->size() < kRecord0Size) return FormatError::truncated("record 0");
    static constexpr std::uint8_t kVersion3[] = {0x00, 0x80, 0x03, 0x00};
    if (!std::equal(std::begin(kVersion3), std::end(kVersion3), r0->begin())) {
        return FormatError::unsupported("record 0 other than version 3 (00 80 03 00)");
    }
    for (std::size_t at : {32u, 34u}) {
        const auto r = record_in(file, *offsets, *u16_at(*r0, at));
        if (!r || r->size() < kClosingRecordMin) return FormatError::truncated("closing record");
    }
    DocFields f = vazir_fields(*header, *r0, record_count);
    return std::shared_ptr<const Document>(
        std::make_shared<Document>(std::move(offsets).value(), std::move(file_image), std::move(f)));
}

}  // namespace qr::read::doc

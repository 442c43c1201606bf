/*
 * Builds the immutable Document for one opened file. classify_document reads the PDB header, the
 * document kind and the record list, then takes one of two paths. A PalmDoc file is decoded by
 * read_palmdoc and has its record-0-only fields zeroed. Any other accepted kind needs a version 3
 * record 0 and readable records at the numbers stored at offsets 32 and 34, after which
 * vazir_fields copies the record 0 fields. The constructor moves the file image in and only
 * afterwards points palmdoc_text into it or at the decoded copy.
 */
#include "read/doc.h"

#include <algorithm>

#include "read/palmdoc.h"

namespace qr::read::doc {
namespace {

// Smallest length accepted for each of the two records checked in classify_document.
constexpr std::size_t kClosingRecordMin = 8;
// The IANA MIBenum of windows-1252, stored as mib_enum for every PalmDoc document.
constexpr std::uint16_t kWindows1252 = 2252;

// Copies the header's fields and record 0's fields at fixed offsets. Section i takes its start
// from 140 + 2i and its end from 176 + 2i, so section 2 reads offsets 144 and 180.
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

// Moves the decoded text out of the source when it holds one; a TextInFile or any other
// alternative gives an empty vector.
std::vector<std::uint8_t> take_decoded(PalmDocSource& palmdoc) {
    auto* decoded = std::get_if<std::vector<std::uint8_t>>(&palmdoc);
    return decoded != nullptr ? std::move(*decoded) : std::vector<std::uint8_t>{};
}

// The file image was moved in, so its bytes, and a text among them, stay where they were.
std::optional<ByteSpan> text_view(ByteSpan file, ByteSpan decoded, const PalmDocSource& palmdoc) {
    // decoded is the member already filled from the same source, so the span views storage that
    // the Document owns.
    if (std::holds_alternative<std::vector<std::uint8_t>>(palmdoc)) return decoded;
    // Points into the moved-in image, using the start and length of the text that read_palmdoc
    // located.
    if (const auto* in_file = std::get_if<TextInFile>(&palmdoc)) return file.subspan(in_file->start, in_file->length);
    // Neither alternative means there is no PalmDoc text, so is_palmdoc() reports false.
    return std::nullopt;
}

}  // namespace

// Members are initialized in declaration order, so file_image and palmdoc_decoded_ are filled
// before palmdoc_text views them. If the members were reordered in the header, palmdoc_text would
// be built from a moved-from image or vector.
Document::Document(RecordOffsets record_offsets_, FileImage file_image_, DocFields f, PalmDocSource palmdoc)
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
      palmdoc_decoded_(take_decoded(palmdoc)),
      palmdoc_text(text_view(file_image, palmdoc_decoded_, palmdoc)) {}

std::optional<ByteSpan> Document::record(std::uint32_t n) const {
    return record_in(file_image, record_offsets, n);
}

Result<std::shared_ptr<const Document>> classify_document(FileImage file_image) {
    const ByteSpan file = file_image;
    auto header = read_pdb_header(file);
    if (!header) return header.error();
    auto kind = kind_of(header->type_creator);
    if (!kind) return kind.error();
    auto offsets = read_record_list(file);
    if (!offsets) return offsets.error();
    // The record list carries the file length as one extra offset, so its size minus one is the
    // record count: 5 offsets mean 4 records.
    const auto record_count = static_cast<std::uint32_t>(offsets->size() - 1);

    if (*kind == DocumentKind::PalmDoc) {
        auto text = read_palmdoc(file, *offsets, *header);
        if (!text) return text.error();
        DocFields f = std::move(text->fields);
        f.record_count = record_count;
        // A PalmDoc file has none of these record 0 structures, so sections, closing and bookmark
        // records and text flags are cleared, and the encoding is fixed.
        f.sections = {};
        f.closing_record = 0;
        f.bookmark_record = 0;
        f.text_flags = 0;
        f.mib_enum = kWindows1252;
        auto doc = std::make_shared<Document>(std::move(offsets).value(), std::move(file_image), std::move(f),
                                              std::move(text->text));
        // The page starts that read_palmdoc found are put into the lazy table up front.
        doc->page_starts.preset(std::move(text->page_starts));
        return std::shared_ptr<const Document>(std::move(doc));
    }

    // Tested before record 0 is looked up: a list holding only the appended file length has no
    // records at all.
    if (record_count == 0) return FormatError::damaged("no record 0");
    const auto r0 = record_in(file, *offsets, 0);
    if (!r0 || r0->size() < vazir::RECORD_ZERO_SIZE) return FormatError::truncated("record 0");
    static constexpr std::uint8_t kVersion3[] = {0x00, 0x80, 0x03, 0x00};
    // RECORD_ZERO_SIZE was checked just above, so r0 holds these four bytes.
    if (!std::equal(std::begin(kVersion3), std::end(kVersion3), r0->begin())) {
        return FormatError::unsupported("record 0 other than version 3 (00 80 03 00)");
    }
    // Offsets 32 and 34 hold the closing and bookmark record numbers. Each named record must exist
    // within the file and hold at least kClosingRecordMin bytes, and u16_at reads inside the r0
    // size already checked.
    for (std::size_t at : {32u, 34u}) {
        const auto r = record_in(file, *offsets, *u16_at(*r0, at));
        if (!r || r->size() < kClosingRecordMin) return FormatError::truncated("closing record");
    }
    DocFields f = vazir_fields(*header, *r0, record_count);
    return std::shared_ptr<const Document>(
        std::make_shared<Document>(std::move(offsets).value(), std::move(file_image), std::move(f)));
}

}  // namespace qr::read::doc

// The shared, read-only view of one opened file: the Palm database container,
// the fields of record 0, and the lazily computed tables every other module of
// the reader fills on first use.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "read/block_cache.h"
#include "read/bytes.h"
#include "read/container.h"
#include "read/error.h"
#include "read/lazy.h"
#include "read/palmdoc.h"

namespace qr::read {
// The tables computed on demand; each module owns the definition of its own.
namespace tables { struct SectionDirectory; }
namespace props { struct Properties; }
namespace names {
struct DocumentBookmark;
struct NameChunkList;
struct LinkNameTable;
}  // namespace names
namespace cells { struct Classes; }
namespace image { struct ImageTable; }
namespace page { struct LinkTargetIndex; }
}  // namespace qr::read

namespace qr::read::doc {

class Document {
public:
    // Takes the checked record offsets (with the file length appended) and the file
    // image; every lazily computed table starts empty. A PalmDoc text, decoded or
    // where it lies in the file, marks the document as one.
    Document(RecordOffsets record_offsets, FileImage file_image, DocFields fields, PalmDocSource palmdoc = {});
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    // The bytes of record n (a slice of the file image), or nothing when the record
    // list does not hold it within the file; callers report their own error.
    std::optional<ByteSpan> record(std::uint32_t n) const;

    // The whole file.
    ByteSpan image() const { return file_image; }
    bool is_palmdoc() const { return palmdoc_text.has_value(); }

    // Text range [start, end) of a page; nothing when the page starts failed or
    // the page is past the last one.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> page_range(std::uint32_t page) const;
    // The page that holds a text offset (0 when the page starts failed).
    std::uint32_t page_of_offset(std::uint32_t offset) const;

    const RecordOffsets record_offsets;
    const std::string name;
    const TypeCreator type_creator;
    const DocDate date;
    const std::array<SectionRange, kSectionCount> sections;
    const std::uint32_t created;
    const std::uint32_t modified;
    const std::uint32_t record_count;
    const std::uint32_t text_length;
    const std::uint16_t closing_record;
    const std::uint16_t bookmark_record;
    const std::uint16_t attributes;
    const std::uint16_t value_24;
    const std::uint16_t value_26;
    const std::uint16_t value_30;
    const std::uint16_t text_flags;
    const std::uint16_t mib_enum;
    const std::uint16_t value_64;
    const std::uint16_t property_directory;
    const std::uint16_t value_136;
    const FileImage file_image;

    // Lazily computed tables: each is filled once, by the module that owns it,
    // and keeps its failure.
    Lazy<tables::SectionDirectory> section_directory;
    Lazy<props::Properties> properties;
    Lazy<std::vector<names::DocumentBookmark>> bookmarks;
    Lazy<names::NameChunkList> name_chunks;
    Lazy<names::LinkNameTable> link_names;
    Lazy<cells::Classes> classes;
    Lazy<image::ImageTable> image_table;
    Lazy<std::vector<std::uint32_t>> page_starts;
    Lazy<page::LinkTargetIndex> link_targets;

    mutable page::TextBlockCache text_cache;

private:
    std::vector<std::uint8_t> palmdoc_decoded_;  // the PalmDoc text when it had to be decoded

public:
    // The text of a PalmDoc document (absent for an vAzir document): its decoded bytes, or an
    // uncompressed text where it lies in the file image.
    const std::optional<ByteSpan> palmdoc_text;
};

// Checks the whole file and builds its Document; the image is released on failure.
Result<std::shared_ptr<const Document>> classify_document(FileImage file_image);

}  // namespace qr::read::doc

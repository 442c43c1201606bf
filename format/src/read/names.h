// Exported page names: the compressed-column record form that name chunks
// (04 0f) and link names (04 10) share, the name chunks of section 16, the name
// hash that files every name under one chunk, and the lookup of a page name
// with an anchor.
//
// Names are byte strings held in std::string: never decoded, never normalised.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "read/bytes.h"
#include "read/doc.h"
#include "read/error.h"

namespace qr::read::names {

// Most bytes one coded piece may decode to.
inline constexpr std::size_t MAX_CODED_PIECE = 0x8100;

// The section that holds name chunks and link names.
inline constexpr std::uint32_t NAME_SECTION = 16;

// A 04 0f or 04 10 record with its coded pieces decoded.
struct NameRecord {
    std::vector<std::uint8_t> header;  // record bytes 4..13 (04 0f) or 4..15 (04 10)
    std::uint8_t kind = 0;             // 0x0f or 0x10
    std::vector<std::vector<std::vector<std::uint8_t>>> columns;  // column -> pieces in order
};

struct NameAnchor {
    std::string name;
    std::uint32_t offset = 0;  // text offset
    bool operator==(const NameAnchor&) const = default;
};

struct NameEntry {
    std::string name;  // the page's name, as stored
    std::vector<NameAnchor> anchors;
    bool operator==(const NameEntry&) const = default;
};

struct NameChunk {
    std::vector<NameEntry> entries;
};

// One 04 0f record of section 16 and the hash range its header claims.
struct ChunkRef {
    std::uint32_t record = 0;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    bool operator==(const ChunkRef&) const = default;
};

struct NameChunkList {
    std::vector<ChunkRef> chunks;  // record order
    bool sorted = true;            // ranges valid and never falling back below the previous chunk's last
};

// The names of one node and the count stored beside each.
using NodeItems = std::vector<std::pair<std::string, std::uint32_t>>;

struct NameList {
    std::vector<std::string> names;
    std::size_t end = 0;  // position after the last name
};

// Splits a 04 0f or 04 10 record into its header and columns, decoding coded
// pieces (each into at most MAX_CODED_PIECE bytes).
Result<NameRecord> read_name_records(ByteSpan record);

// One piece of a name or link-name column: a head of 12 bytes (long) or 8
// bytes, k 16-bit counts, then k names.
Result<NodeItems> read_node(ByteSpan piece, std::uint8_t head, bool long_head);

// k names from `start`: length (one byte, or two with the top bit set), bytes, NUL.
Result<NameList> read_name_list(ByteSpan bytes, std::size_t start, std::uint32_t count);

// Receives a chunk's page entries in order, each followed by its anchors; the
// views last until the call returns. Returning false ends the walk early.
class ChunkVisitor {
public:
    virtual bool entry(std::string_view name, std::uint32_t anchors) = 0;
    virtual bool anchor(std::string_view name, std::uint32_t offset) = 0;

protected:
    ~ChunkVisitor() = default;
};

// Checks a 04 0f record whole, then walks it without copying a name; fails as
// read_name_chunk does, before any call of the visitor.
Result<void> walk_name_chunk(ByteSpan record, ChunkVisitor& visitor);

// A 04 0f record: page names, each owning its run of anchors.
Result<NameChunk> read_name_chunk(ByteSpan record);

// The document's 04 0f records with their hash ranges, gathered on first use;
// records that cannot be used are left out. Borrowed from the document.
const NameChunkList& name_chunk_list(const doc::Document& doc);

// The low 16 bits of the CRC register (vazir::crc_update, the record check's)
// after the name with ASCII letters folded to lower case.
std::uint16_t name_hash(std::string_view name);

// The text offset of `anchor` (exact bytes) under the page `name` (ASCII letters
// in any case); nothing when no entry holds it and every candidate chunk could
// be read, else the first chunk error met.
Result<std::optional<std::uint32_t>> find_name(const doc::Document& doc, std::string_view name,
                                               std::string_view anchor);

}  // namespace qr::read::names

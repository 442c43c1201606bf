// Decoder of the compressed text records (04 00): a record holds up to eight
// blocks, each stored plain or coded with a Huffman code that the record's
// coded segments share. The code is a DEFLATE code-length header ("model") and
// each coded segment is DEFLATE data, read from big-endian 32-bit words least
// significant bit first.
//
// Nothing here keeps state between calls or takes a lock: decoders and output
// buffers belong to the caller, so any number of threads decode at once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "read/error.h"
#include "vazir/vazir.h"

namespace qr::read::inflate {

using ByteSpan = std::span<const std::uint8_t>;

// Most bytes one text block holds.
inline constexpr std::size_t BLOCK_SIZE = vazir::TEXT_BLOCK_SIZE;
// Blocks per text record.
inline constexpr std::size_t BLOCKS_PER_RECORD = vazir::BLOCKS_PER_TEXT_RECORD;

// The parsed header of one text record. Borrows the record's bytes.
struct TextRecordHeader {
    ByteSpan record;
    ByteSpan model;
    std::uint32_t segment_count = 0;               // g, at most 8
    std::array<std::uint32_t, 9> offsets{};        // g + 1 byte offsets into record
    std::array<std::uint8_t, 8> flags{};           // g flag bytes

    ByteSpan segment(std::size_t i) const {
        return record.subspan(offsets[i], offsets[i + 1] - offsets[i]);
    }
    bool stored(std::size_t i) const { return (flags[i] & 0x04) != 0; }
};

// The two decode tables built from one record's model. Valid for the segments
// of that record only.
//
// A table entry packs: bits 0..5 the bits the symbol takes, its extra bits
// included (for a link: the primary bits); bits 8..11 the code's own length
// (for a link: S); bits 12..14 the kind (one bit of KIND_*); bits 16..30 the length or
// distance base, or the start of the secondary run; a literal has bit 31
// (LITERAL) set and its byte in bits 16..23. Zero marks a code that is not
// assigned. A secondary entry's two lengths count only the bits after the
// primary ones. So a decoder tells a literal by the sign and shifts the bit
// buffer by the entry itself.
struct DecodeTable {
    const std::uint32_t* primary = nullptr;  // 1 << bits entries, owned by the decoder
    std::uint32_t bits = 0;                  // the primary table's index bits
    std::vector<std::uint32_t> secondary;
    std::uint32_t secondary_bits = 0;  // S
};

inline constexpr std::uint32_t KIND_LITERAL = 0;  // also every distance entry
inline constexpr std::uint32_t KIND_LENGTH = 1;
inline constexpr std::uint32_t KIND_END = 2;
inline constexpr std::uint32_t KIND_LINK = 4;
inline constexpr std::uint32_t LITERAL = 0x80000000;

// Index bits of the primary tables: most literal and length codes fit the
// first; distance codes are few and short, and a smaller table is quicker
// to fill for every model read.
inline constexpr std::uint32_t LITERAL_TABLE_BITS = 10;
inline constexpr std::uint32_t DISTANCE_TABLE_BITS = 10;

// Both primary tables share one heap block, so that a decoder moves (out of
// read_model's result, into a cache) without copying them.
struct TextDecoder {
    std::unique_ptr<std::uint32_t[]> tables;
    DecodeTable literals;   // literal/length code
    DecodeTable distances;  // distance code
};

// Checks the header of a text record and finds its model and segments.
// The result borrows `record`. Fails with the header and offset errors.
Result<TextRecordHeader> parse_text_record(ByteSpan record);

// Reads a model into a new decoder. Fails on a cut or damaged model.
Result<TextDecoder> read_model(ByteSpan model);

// Decodes one coded segment into `out`, whose size is the most the segment may
// produce; `overflow` is the label used when it would produce more. Returns the
// number of bytes written. On failure the contents of `out` are unspecified.
Result<std::size_t> decode_block(const TextDecoder& decoder, ByteSpan segment, std::span<std::uint8_t> out,
                                 std::string_view overflow);

// Appends block i of a parsed record to `out` (nothing for an empty segment).
// `decoder` is read only for a coded segment and may then not be null. On
// failure `out` is left as it was.
Result<void> decode_segment(const TextDecoder* decoder, const TextRecordHeader& header, std::size_t i,
                            std::vector<std::uint8_t>& out);

// Steps over coded segments that share one decoder (the coded columns of the
// name records). Each step gives the next segment's bytes, or nothing at the
// end; a failure is kept in `error` and ends the sequence.
struct CodedSegments {
    const TextDecoder* decoder = nullptr;
    std::vector<ByteSpan> segments;
    std::size_t max_size = 0;           // most bytes one segment may decode to
    std::vector<std::uint8_t> scratch;  // sized max_size on first use
    std::size_t next = 0;
    std::optional<FormatError> error;
};
std::optional<std::vector<std::uint8_t>> decode_coded_segment(CodedSegments& state);

}  // namespace qr::read::inflate

// The writer's text compressor and record framing.
//
// A text record holds up to eight blocks of 4096 bytes that share one Huffman
// model; every block is searched for matches on its own. The pieces here are
// the building blocks; the record layout is put together by the assembly.
// Everything is deterministic: the same bytes always give the same output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vazir/crc.h"
#include "vazir/vazir.h"

namespace deflate {

using Bytes = std::vector<std::uint8_t>;

// ---- record framing --------------------------------------------------------

// The 16-bit record check: the low half of the CRC register
// (vazir::crc_update) over the payload.
std::uint16_t record_check(std::span<const std::uint8_t> payload);

// 04, kind, check (big-endian), payload. The kind is written as given.
Bytes frame_record(std::uint8_t kind, std::span<const std::uint8_t> payload);

// ---- match search ----------------------------------------------------------

constexpr std::size_t kBlockSize = vazir::TEXT_BLOCK_SIZE;
constexpr std::size_t kMaxMatch = 258;
constexpr std::size_t kMinMatch = 3;

// A literal (length 0, value = the byte) or a match (length 3..258, value = the
// distance, 1..4095).
struct Token {
    std::uint16_t length = 0;
    std::uint16_t value = 0;

    static Token literal(std::uint8_t b) { return {0, b}; }
    static Token match(std::uint16_t length, std::uint16_t distance) { return {length, distance}; }
    bool is_literal() const { return length == 0; }
    friend bool operator==(const Token&, const Token&) = default;
};

using Tokens = std::vector<Token>;

// LZ77 tokens of one block (at most 4096 bytes; longer input is the caller's bug).
Tokens find_matches(std::span<const std::uint8_t> block);

constexpr std::size_t kLitSymbols = 286;
constexpr std::size_t kDistSymbols = 30;

// Symbol counts of a record or a block (one end-of-block per block).
struct SymbolCounts {
    std::array<std::uint32_t, kLitSymbols> lit{};
    std::array<std::uint32_t, kDistSymbols> dist{};
};

// The same tokens, their symbols added to `counts` on the way.
Tokens find_matches(std::span<const std::uint8_t> block, SymbolCounts& counts);

// ---- codes -----------------------------------------------------------------

constexpr std::size_t kCodeLengthSymbols = 19;
constexpr unsigned kMaxBits = 15;
constexpr unsigned kMaxCodeLengthBits = 7;

// Code lengths from symbol counts, limited to `limit` (1..15) bits. Exactly
// determined by the counts (ties included), so the output of the writer is too.
std::vector<std::uint8_t> code_lengths(std::span<const std::uint32_t> counts, unsigned limit);

// Canonical codes for the lengths, each bit-reversed for writing low bit first.
std::vector<std::uint16_t> canonical_codes(std::span<const std::uint8_t> lengths);

struct CodeTable {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint16_t> codes;
};

struct Codes {
    CodeTable lit;   // 286 symbols
    CodeTable dist;  // 30 symbols
};

SymbolCounts tally_symbols(std::span<const Tokens> blocks);

// The record's code, built from the tokens of all its blocks.
Codes count_symbols(std::span<const Tokens> blocks);

// The same, from the symbol counts of all its blocks.
Codes codes_for(const SymbolCounts& counts);

// The model: the code lengths as a DEFLATE dynamic-block header without its
// three block bits. `bit_count` is its exact length before the zero fill.
struct Model {
    Bytes bytes;
    std::size_t bit_count = 0;
};
Model build_codes(const Codes& codes);

// One block coded with the record's code, ending with end-of-block, zero-filled.
Bytes encode_block(std::span<const Token> tokens, const Codes& codes);

// The same for every block of a record: the record's code made into tables once.
class BlockCoder {
public:
    explicit BlockCoder(const Codes& codes);
    Bytes encode(std::span<const Token> tokens) const;

private:
    static constexpr unsigned kCountShift = 26;  // entry: bits below, their number above
    std::array<std::uint32_t, 256 + kMaxMatch + 1> first_{};  // literals, then match lengths
    std::array<std::uint32_t, kBlockSize> distance_{};
    std::uint32_t end_ = 0;
};

// The length in bytes encode_block gives a block with these symbol counts,
// known before coding it.
std::size_t coded_size(const SymbolCounts& block, const Codes& codes);

// Length symbol (257..285) and distance symbol (0..29) of a match.
unsigned length_symbol(unsigned length);
unsigned distance_symbol(unsigned distance);

// ---- layout helpers --------------------------------------------------------

// Appends the pad bytes that make `bytes`, standing at `offset` in a record,
// end on a multiple of 4; returns their number (0..3).
std::uint8_t pad_words(Bytes& bytes, std::uint32_t offset);

// Reverses every group of four bytes in place (the size must be a multiple of 4).
void reverse_words(std::span<std::uint8_t> bytes);

// ---- column records ----------------------------------------------------------

// One column of a column record: its pieces, each at most kBlockSize bytes.
using Column = std::vector<Bytes>;

constexpr std::size_t kMaxColumnPieces = 255;

// One framed record of `kind`: the prefix, then two or three columns, each
// with its own model and its pieces coded with it (or stored when coding does
// not make them shorter). Input outside those limits is a caller's bug and
// throws store::ProgramError.
Bytes compress_columns(std::uint8_t kind, std::span<const std::uint8_t> prefix, std::span<const Column> columns);

}  // namespace deflate

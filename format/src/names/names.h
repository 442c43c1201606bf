// The pieces of the name records: the name entry, the item and leaf chunks and
// the 16-bit name hash that files pages and anchors. A record is made of
// chunks by deflate::compress_columns.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace names {

using Bytes = std::vector<std::uint8_t>;

// The longest name an entry can hold; longer names are cut to it.
inline constexpr std::size_t kMaxName = 0x7FFF;

// Appends one name entry: its length in one byte (up to 127) or two (top bit
// set), its bytes, a zero byte.
void push_name(Bytes& out, std::span<const std::uint8_t> name);

struct Item {
    Bytes name;
    std::uint32_t value = 0;  // stored modulo 65536
};

// Options bit 0 of item_chunk: the chunk carries a hash pair, the low hash in
// bits 16-31 of the options and the high hash in bits 32-47.
inline constexpr std::uint64_t kWithHashes = 1;

// A chunk of named items, each with a 16-bit value.
Bytes item_chunk(std::uint8_t kind, std::span<const Item> items, std::uint64_t options);

// A leaf chunk: 04 00, the count, the names.
Bytes count_list(std::span<const Bytes> names);

// The low 16 bits of the CRC register (the record check's) over a name.
std::uint16_t name_hash(std::span<const std::uint8_t> name);
// The same over a page name with its ASCII capitals lowered: page names are
// looked up without regard to ASCII case.
std::uint16_t page_hash(std::span<const std::uint8_t> name);

}  // namespace names

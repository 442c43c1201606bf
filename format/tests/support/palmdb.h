// Crafts Palm databases byte by byte for tests: the 78-byte header, the record
// list and the records. Every field can be set freely, including to values a
// valid file never holds, so tests can build broken files as easily as good ones.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Big-endian appenders for building record contents.
void put_u8(Bytes& out, std::uint8_t v);
void put_u16(Bytes& out, std::uint16_t v);
void put_u32(Bytes& out, std::uint32_t v);
void put_bytes(Bytes& out, std::string_view s);
void put_bytes(Bytes& out, const Bytes& b);
// Overwrites in place; the buffer must already be long enough.
void set_u16(Bytes& out, std::size_t at, std::uint16_t v);
void set_u32(Bytes& out, std::size_t at, std::uint32_t v);

Bytes bytes_of(std::string_view s);

struct PalmDb {
    std::string name = "test";              // up to 32 bytes; exactly 32 leaves no NUL
    std::uint16_t attributes = 0;
    std::uint16_t version = 0;
    std::uint32_t created = 0;              // seconds since 1904-01-01
    std::uint32_t modified = 0;
    std::uint32_t backed_up = 0;
    std::string type = "ZUvu";              // 4 bytes
    std::string creator = "RidI";           // 4 bytes
    std::vector<Bytes> records;

    // Replaces the record offsets that build() would compute, entry by entry;
    // a shorter list leaves the remaining entries computed.
    std::vector<std::uint32_t> offset_override;
    // Replaces the record count field (the list still holds records.size() entries).
    std::optional<std::uint16_t> count_override;

    PalmDb& add(Bytes record) { records.push_back(std::move(record)); return *this; }

    // The whole file image: header, record list (8 bytes per record, attributes and
    // unique id zero), then the records in order with no gap.
    Bytes build() const;

    // Offset of the first record's data when no override applies.
    std::size_t data_start() const { return 78 + 8 * records.size(); }
};

}  // namespace testsupport

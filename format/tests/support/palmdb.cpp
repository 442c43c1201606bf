/*
 * Serializes a PalmDb into a file image using big-endian appenders. build writes the 78-byte
 * header field by field, then an 8-byte entry per record holding its offset, then the records back
 * to back. Offsets start at data_start() and advance by each record's size, so an override changes
 * only the written offset, not where records land.
 */
#include "palmdb.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

void put_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }

// Writes the high byte first: 0x1234 becomes 12 34.
void put_u16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_u32(Bytes& out, std::uint32_t v) {
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
    put_u16(out, static_cast<std::uint16_t>(v));
}

void put_bytes(Bytes& out, std::string_view s) { out.insert(out.end(), s.begin(), s.end()); }
void put_bytes(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

// at() throws std::out_of_range when the buffer is too short, rather than growing it.
void set_u16(Bytes& out, std::size_t at, std::uint16_t v) {
    out.at(at) = static_cast<std::uint8_t>(v >> 8);
    out.at(at + 1) = static_cast<std::uint8_t>(v);
}

void set_u32(Bytes& out, std::size_t at, std::uint32_t v) {
    set_u16(out, at, static_cast<std::uint16_t>(v >> 16));
    set_u16(out, at + 2, static_cast<std::uint16_t>(v));
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

namespace {
// Truncates to `width` or pads with zeros, so a string of `width` bytes or more gets no
// terminating NUL.
void put_fixed(Bytes& out, std::string_view s, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) out.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}
}  // namespace

Bytes PalmDb::build() const {
    Bytes out;
    put_fixed(out, name, 32);
    put_u16(out, attributes);
    put_u16(out, version);
    put_u32(out, created);
    put_u32(out, modified);
    put_u32(out, backed_up);
    put_u32(out, 0);  // modification number
    put_u32(out, 0);  // application info
    put_u32(out, 0);  // sort info
    put_fixed(out, type, 4);
    put_fixed(out, creator, 4);
    put_u32(out, 0);  // unique id seed
    put_u32(out, 0);  // next record list
    // The override changes only this field; one list entry per record is still written.
    put_u16(out, count_override.value_or(static_cast<std::uint16_t>(records.size())));

    // For records of 10 and 6 bytes, data_start is 78 + 16 = 94, so the offsets written are 94 and
    // 104.
    std::size_t offset = data_start();
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::uint32_t at = i < offset_override.size() ? offset_override[i] : static_cast<std::uint32_t>(offset);
        put_u32(out, at);
        put_u32(out, 0);  // attributes and unique id
        offset += records[i].size();
    }
    for (const Bytes& r : records) put_bytes(out, r);
    return out;
}

}  // namespace testsupport

/*
 * Builds the framed header and class records. A header record lists the entry numbers at which
 * lots start, then the class's entry count. A class record carries one lot: its entry range, a
 * table of running big-endian offsets and the entries' bytes back to back. The one-lot overloads
 * pass a start of 0, and oversized lots throw store::ProgramError instead of truncating the 16-bit
 * fields.
 */
#include "zuvu/classes.h"

#include "deflate/deflate.h"

namespace zuvu {

namespace {

void put_u16(Bytes& b, std::size_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

}  // namespace

Bytes header_record(std::uint8_t cls, std::uint16_t n) {
    const std::uint16_t one_lot[] = {0};
    return header_record(cls, one_lot, n);
}

Bytes header_record(std::uint8_t cls, std::span<const std::uint16_t> starts, std::uint16_t n) {
    Bytes payload{0x02, cls};
    for (std::uint16_t s : starts) put_u16(payload, s);
    put_u16(payload, n);
    return deflate::frame_record(kKindClassHeader, payload);
}

Bytes class_record(std::uint8_t cls, std::span<const Bytes> entries) { return class_record(cls, 0, entries); }

Bytes class_record(std::uint8_t cls, std::uint16_t first, std::span<const Bytes> entries) {
    if (entries.size() > 0xFFFF) throw store::ProgramError("a class lot of more than 65535 entries");
    if (first + entries.size() > 0xFFFF) throw store::ProgramError("a class of more than 65535 entries");
    std::size_t total = 0;
    for (const Bytes& e : entries) total += e.size();
    if (total > 0xFFFF) throw store::ProgramError("a class lot of more than 65535 bytes of entries");

    Bytes payload{0x06, cls};
    payload.reserve(8 + 2 * entries.size() + total);
    // The range's second word is the exclusive end, and the offsets table holds count + 1 words;
    // with first 0 and entries of 3 and 2 bytes the payload is 06 cls 0000 0002 0000 0003 0005 and
    // then the five entry bytes.
    put_u16(payload, first);
    put_u16(payload, first + entries.size());
    std::size_t offset = 0;
    put_u16(payload, offset);
    for (const Bytes& e : entries) put_u16(payload, offset += e.size());
    for (const Bytes& e : entries) payload.insert(payload.end(), e.begin(), e.end());
    return deflate::frame_record(kKindClass, payload);
}

}  // namespace zuvu

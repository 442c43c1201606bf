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
    Bytes payload{0x02, cls, 0x00, 0x00};
    put_u16(payload, n);
    return deflate::frame_record(kKindClassHeader, payload);
}

Bytes class_record(std::uint8_t cls, std::span<const Bytes> entries) {
    if (entries.size() > 0xFFFF) throw store::ProgramError("a class lot of more than 65535 entries");
    std::size_t total = 0;
    for (const Bytes& e : entries) total += e.size();
    if (total > 0xFFFF) throw store::ProgramError("a class lot of more than 65535 bytes of entries");

    Bytes payload{0x06, cls, 0x00, 0x00};
    payload.reserve(6 + 2 * entries.size() + total);
    put_u16(payload, entries.size());
    std::size_t offset = 0;
    put_u16(payload, offset);
    for (const Bytes& e : entries) put_u16(payload, offset += e.size());
    for (const Bytes& e : entries) payload.insert(payload.end(), e.begin(), e.end());
    return deflate::frame_record(kKindClass, payload);
}

}  // namespace zuvu

/*
 * Builds the byte layouts of name chunks and the 16-bit name hashes. item_chunk and count_list
 * write a kind byte and a zero, big-endian 16-bit fields, and then the names through push_name.
 * They refuse more than 65535 entries.
 */
#include "names/names.h"

#include "store/store.h"
#include "vazir/crc.h"

#include <algorithm>
#include <array>
#include <string>

namespace names {

namespace {

// Big-endian; only the low 16 bits of value are written.
void put_u16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void check_count(std::size_t count) {
    if (count > 0xFFFF) throw store::ProgramError("a name chunk of " + std::to_string(count) + " entries");
}

}  // namespace

void push_name(Bytes& out, std::span<const std::uint8_t> name) {
    // Longer names are cut to kMaxName bytes. A length above 127 takes two bytes with the first
    // byte's high bit set: 300 gives 0x81 0x2C.
    const std::size_t n = std::min(name.size(), kMaxName);
    if (n <= 127) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(static_cast<std::uint8_t>(0x80 | n >> 8));
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    }
    out.insert(out.end(), name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n));
    out.push_back(0);
}

Bytes item_chunk(std::uint8_t kind, std::span<const Item> items, std::uint64_t options) {
    check_count(items.size());
    Bytes out{kind, 0};
    put_u16(out, static_cast<std::uint32_t>(items.size()));
    if (options & kWithHashes) {
        put_u16(out, static_cast<std::uint32_t>(options >> 16 & 0xFFFF));
        put_u16(out, static_cast<std::uint32_t>(options >> 32 & 0xFFFF));
    }
    // The total is kept in 32 bits and only its low 16 bits are written, so it is the sum of the
    // values modulo 65536.
    std::uint32_t total = 0;
    for (const Item& item : items) total += item.value;
    put_u16(out, total & 0xFFFF);
    put_u16(out, 0);
    // All values come before all names, both in item order.
    for (const Item& item : items) put_u16(out, item.value & 0xFFFF);
    for (const Item& item : items) push_name(out, item.name);
    return out;
}

Bytes count_list(std::span<const Bytes> names) {
    check_count(names.size());
    Bytes out{0x04, 0x00};
    put_u16(out, static_cast<std::uint32_t>(names.size()));
    for (const Bytes& name : names) push_name(out, name);
    return out;
}

std::uint16_t name_hash(std::span<const std::uint8_t> name) {
    return static_cast<std::uint16_t>(vazir::crc_update(0xFFFFFFFFu, name) & 0xFFFF);
}

std::uint16_t page_hash(std::span<const std::uint8_t> name) {
    std::uint32_t reg = 0xFFFFFFFFu;
    std::array<std::uint8_t, 256> lowered;
    // Lowers only A to Z, 256 bytes at a time through a stack buffer. Passing reg back in carries
    // the register across chunks, and an empty name gives 0xFFFF.
    for (std::size_t at = 0; at < name.size(); at += lowered.size()) {
        const std::size_t n = std::min(lowered.size(), name.size() - at);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = name[at + i];
            lowered[i] = b >= 'A' && b <= 'Z' ? static_cast<std::uint8_t>(b + 0x20) : b;
        }
        reg = vazir::crc_update(reg, std::span(lowered.data(), n));
    }
    return static_cast<std::uint16_t>(reg & 0xFFFF);
}

}  // namespace names

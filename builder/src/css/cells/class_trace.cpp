/*
 * Turns one class's entries, cut into lots at the given starts, into a store trace: a header
 * record listing the class, each lot's first entry and the entry count, then one record per lot
 * with an end-offset table followed by its entry bytes. Each record is opened, zeroed in its first
 * four bytes, written, sealed with its kind and closed in the one slot, so the ops must run in the
 * order pushed.
 */
#include "css/cells/class_trace.h"

#include "zuvu/classes.h"

#include <string>

namespace css::cells {

namespace {

using store::program_error;
using store::TraceOp;
using Bytes = std::vector<std::uint8_t>;

using zuvu::kKindClass;
using zuvu::kKindClassHeader;
constexpr std::uint8_t kSlot = 0;

// Big-endian: 0x1234 gives {0x12, 0x34}. Only the low 16 bits are kept, and every value passed
// here has been checked to be at most 0xFFFF.
Bytes u16(std::size_t v) { return {static_cast<std::uint8_t>(v >> 8 & 0xFF), static_cast<std::uint8_t>(v & 0xFF)}; }

}  // namespace

store::StoreTrace class_trace(std::uint8_t cls, std::span<const std::uint16_t> starts,
                              std::span<const Bytes> entries) {
    const std::size_t n = entries.size();
    if (n > 0xFFFF) program_error("a class of more than 65535 entries");
    for (std::size_t b = 0; b < starts.size(); ++b) {
        const std::size_t before = b == 0 ? 0 : starts[b - 1];
        // The first lot must start at 0. A start equal to the one before gives an empty lot, and a
        // start equal to n gives an empty last lot.
        if (starts[b] < before || (b == 0 && starts[b] != 0) || starts[b] > n)
            program_error("lot starts out of order: lot " + std::to_string(b) + " starts at " +
                          std::to_string(starts[b]) + " of " + std::to_string(n) + " entries");
    }

    store::StoreTrace t;
    const std::size_t lots = starts.size();
    // Header layout: four zero bytes, 0x02 and the class at 4, one 2-byte start per lot from 6,
    // then the entry count. For starts {0, 3} and 5 entries the record is 12 bytes, with the
    // starts at 6..9 and the count at 10.
    const auto header_size = static_cast<std::uint32_t>(2 * lots + 8);
    t.push_back(TraceOp::create_open(header_size, kSlot));
    t.push_back(TraceOp::zero(0, 4, kSlot));
    t.push_back(TraceOp::write(4, Bytes{0x02, cls}, kSlot));
    if (lots > 0) {
        Bytes s;
        for (std::uint16_t start : starts) {
            const Bytes w = u16(start);
            s.insert(s.end(), w.begin(), w.end());
        }
        t.push_back(TraceOp::write(6, std::move(s), kSlot));
    }
    t.push_back(TraceOp::write(static_cast<std::uint32_t>(2 * lots + 6), u16(n), kSlot));
    t.push_back(TraceOp::seal(header_size, kKindClassHeader, kSlot));
    t.push_back(TraceOp::close(kSlot));

    for (std::size_t b = 0; b < lots; ++b) {
        const std::size_t f = starts[b];
        const std::size_t e = b + 1 < lots ? starts[b + 1] : n;
        const auto lot = entries.subspan(f, e - f);
        std::size_t total = 0;
        for (const Bytes& entry : lot) total += entry.size();
        if (total > 0xFFFF) program_error("a class lot of more than 65535 bytes of entries");
        // Lot layout: four zero bytes, 0x06, the class, first and end index at 4..9, two zero
        // bytes, one 2-byte end offset per entry from 12, then the entries. Entries of 2, 0 and 3
        // bytes give offsets 2, 2 and 5, and a record of 18 + 5 bytes.
        const std::size_t offsets_end = 2 * lot.size() + 12;
        t.push_back(TraceOp::create_open(static_cast<std::uint32_t>(total + offsets_end), kSlot));
        t.push_back(TraceOp::zero(0, 4, kSlot));
        Bytes head{0x06, cls};
        for (std::size_t v : {f, e}) {
            const Bytes w = u16(v);
            head.insert(head.end(), w.begin(), w.end());
        }
        t.push_back(TraceOp::write(4, std::move(head), kSlot));
        t.push_back(TraceOp::write(10, Bytes{0x00, 0x00}, kSlot));
        std::size_t running = 0;
        for (std::size_t k = 0; k < lot.size(); ++k) {
            running += lot[k].size();
            t.push_back(TraceOp::write(static_cast<std::uint32_t>(12 + 2 * k), u16(running), kSlot));
        }
        running = 0;
        for (const Bytes& entry : lot) {
            // An empty entry writes nothing, but its offset above still equals the one before it.
            if (!entry.empty())
                t.push_back(TraceOp::write(static_cast<std::uint32_t>(offsets_end + running), entry, kSlot));
            running += entry.size();
        }
        t.push_back(TraceOp::seal(static_cast<std::uint32_t>(total + offsets_end), kKindClass, kSlot));
        t.push_back(TraceOp::close(kSlot));
    }
    return t;
}

}  // namespace css::cells

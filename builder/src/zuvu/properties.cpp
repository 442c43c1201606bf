/*
 * Builds property records and the property directory. property_record lays out an item's entries,
 * then one extra value per slot of its kind from kSlots, each start even. It writes a header of
 * big-endian offsets to them, frames it as kKindProperty, and on request adds a slot-0 store trace
 * writing the same bytes piece by piece. order_properties fixes the order the items are written
 * in, and property_directory describes each kind's group of records with that kind's row from
 * layouts().
 */
#include "zuvu/properties.h"

#include "deflate/deflate.h"

#include <algorithm>
#include <array>
#include <string>

namespace zuvu {

namespace {

// Extra value slots per property kind, indexed by kind 0 to 11.
constexpr std::array<std::uint8_t, 12> kSlots = {0, 0, 2, 2, 2, 2, 3, 2, 2, 2, 1, 1};

struct KindLayout {
    std::uint8_t w;
    std::uint8_t s;
    std::vector<std::uint8_t> widths;
};

// One row per kind; property_directory copies w, s and the widths into each directory entry in the
// order it shows.
const std::array<KindLayout, 12>& layouts() {
    static const std::array<KindLayout, 12> table = {{
        {8, 2, {}},
        {4, 4, {}},
        {8, 2, {0x02, 0x01}},
        {4, 2, {0x04, 0x04}},
        {8, 2, {0x01, 0x02}},
        {4, 4, {0x08, 0x06}},
        {4, 4, {0x04, 0x04, 0x04}},
        {4, 4, {0x04, 0x04}},
        {8, 2, {0x04, 0x04}},
        {2, 8, {0x04, 0x04}},
        {4, 4, {0x02}},
        {2, 6, {0x06}},
    }};
    return table;
}

void check_kind(std::uint8_t kind) {
    if (kind > kMaxPropertyKind) throw store::ProgramError("a property kind above 11: " + std::to_string(kind));
}

void append_u16(Bytes& b, std::size_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// The padding follows all parts together, so every slot offset taken from data.size() is even.
void append_padded(Bytes& data, std::span<const Bytes> parts) {
    for (const Bytes& p : parts) data.insert(data.end(), p.begin(), p.end());
    if (data.size() % 2 != 0) data.push_back(0);
}

}  // namespace

std::size_t extra_slots(std::uint8_t kind) {
    check_kind(kind);
    return kSlots[kind];
}

PropertyRecord property_record(const PropertyItem& item, bool with_trace) {
    const std::size_t slots = extra_slots(item.kind);
    if (item.entries.empty()) throw store::ProgramError("a property item without entries");
    // The entry count is stored minus one in 16 bits, so 0x10000 entries give 0xFFFF.
    if (item.entries.size() > 0x10000) throw store::ProgramError("a property item of more than 65536 entries");

    Bytes data;
    append_padded(data, item.entries);
    std::vector<std::size_t> offsets;
    // A slot without extras gets the same offset as the next one, an empty value; extras past the
    // kind's slot count are ignored.
    for (std::size_t k = 0; k < slots; ++k) {
        offsets.push_back(data.size());
        if (k < item.extras.size()) append_padded(data, item.extras[k]);
    }
    // Fixed fields: 06, kind, two zeros, the last entry index and one 16-bit offset per slot; kind
    // 6 with three slots gives 12, and its data starts at record offset 16.
    const std::size_t fields = 6 + 2 * slots;
    if (fields + data.size() > 0xFFFF) throw store::ProgramError("a property record past 64 KiB");

    Bytes payload{0x06, item.kind, 0x00, 0x00};
    append_u16(payload, item.entries.size() - 1);
    for (std::size_t o : offsets) append_u16(payload, o);
    payload.insert(payload.end(), data.begin(), data.end());

    PropertyRecord out;
    out.bytes = deflate::frame_record(kKindProperty, payload);
    if (with_trace) {
        using store::TraceOp;
        const auto length = static_cast<std::uint32_t>(out.bytes.size());
        const auto at_data = static_cast<std::uint32_t>(4 + fields);
        store::StoreTrace& t = out.trace;
        t.push_back(TraceOp::create_open(length, 0));
        t.push_back(TraceOp::zero(0, 4, 0));
        const auto slice = [](const Bytes& b, std::size_t from, std::size_t to) {
            return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
        };
        t.push_back(TraceOp::write(4, slice(payload, 0, fields), 0));
        // The entries, then each extra value at its own offset.
        const std::size_t entries_end = slots > 0 ? offsets[0] : data.size();
        t.push_back(TraceOp::write(at_data, slice(data, 0, entries_end), 0));
        for (std::size_t k = 0; k < slots; ++k) {
            const std::size_t end = k + 1 < slots ? offsets[k + 1] : data.size();
            // An empty extra value gets no write operation.
            if (end == offsets[k]) continue;
            t.push_back(TraceOp::write(at_data + static_cast<std::uint32_t>(offsets[k]), slice(data, offsets[k], end), 0));
        }
        t.push_back(TraceOp::seal(length, kKindProperty, 0));
        t.push_back(TraceOp::close(0));
    }
    return out;
}

std::vector<const PropertyItem*> order_properties(std::span<const PropertyItem> items, bool has_link_entries) {
    std::vector<const PropertyItem*> order;
    order.reserve(items.size());
    for (const PropertyItem& i : items) order.push_back(&i);
    // The result points into `items`, which must outlive it.
    if (has_link_entries) sort_by_kind(order, [](const PropertyItem* i) { return i->kind; });
    return order;
}

Bytes property_directory(std::vector<DirectoryEntry> entries) {
    for (const DirectoryEntry& e : entries) check_kind(e.kind);
    sort_by_kind(entries, [](const DirectoryEntry& e) { return e.kind; });
    // Directory head: 04 00, the entry count's low byte, 08; more than 255 entries wrap the count.
    Bytes payload{0x04, 0x00, static_cast<std::uint8_t>(entries.size() & 0xFF), 0x08};
    for (const DirectoryEntry& e : entries) {
        const KindLayout& l = layouts()[e.kind];
        payload.push_back(e.kind);
        payload.push_back(static_cast<std::uint8_t>(l.widths.size()));
        payload.push_back(l.w);
        payload.push_back(0);
        append_u16(payload, e.first);
        append_u16(payload, e.count);
        payload.push_back(l.s);
        payload.insert(payload.end(), l.widths.begin(), l.widths.end());
        // Keeps each entry even: 9 bytes plus the widths, so kind 0 with no widths takes 10 bytes
        // and kind 6 with three takes 12.
        if (l.widths.size() % 2 == 0) payload.push_back(0);
    }
    return deflate::frame_record(kKindPropertyDirectory, payload);
}

}  // namespace zuvu

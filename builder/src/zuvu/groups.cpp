/*
 * Builds the groups record with its table records, and the same records as a store trace.
 * grouped_table appends the groups record first and each group's table records after it in order.
 * So entry g names the number of its first table record, counted on from the groups record, and
 * how many it has. grouped_trace rebuilds that numbering for list byte 0 as slot operations. Both
 * refuse a count outside 1 to 256 before building anything.
 */
#include "zuvu/groups.h"

#include "deflate/deflate.h"

#include <string>

namespace zuvu {

namespace {

using store::TraceOp;

constexpr std::uint8_t kSubKindGroups = 0;
constexpr std::uint8_t kGroupsSlot = 0;
constexpr std::uint8_t kTableSlot = 1;

// The record keeps G - 1 in a byte where the reader takes 16 bits: no groups
// would read as 256 of them, and 257 as one.
void check_count(std::size_t groups) {
    if (groups == 0 || groups > kMaxGroups)
        throw store::ProgramError("a groups record holds 1 to 256 groups, not " + std::to_string(groups));
}

void put_u16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 8 & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

// Table records a group needs, rounded up: if kRunKeys were 4, a group of 10 rows would need 3
// records.
std::size_t runs_of(const Group& g) { return (g.size() + kRunKeys - 1) / kRunKeys; }

}  // namespace

std::uint16_t grouped_table(std::uint8_t list_byte, std::span<const Group> groups, std::vector<Bytes>& records) {
    check_count(groups.size());
    const std::size_t number = records.size();
    // Byte 2 stays zero and byte 3 holds G - 1; entry g takes the four bytes at 4 + 4g as first
    // record and record count.
    Bytes payload(4 + 4 * groups.size(), 0);
    payload[0] = 0x04;
    payload[1] = list_byte;
    payload[3] = static_cast<std::uint8_t>((groups.size() - 1) & 0xFF);
    std::vector<Bytes> tables;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The groups record takes number and its tables follow, so group g's first table is number
        // + 1 plus the tables already collected; both fields are cut to 16 bits.
        const std::size_t first = number + 1 + tables.size();
        for (Bytes& r : pair_tables(kSubKindGroups, groups[g], kRunKeys)) tables.push_back(std::move(r));
        put_u16(payload, 4 + 4 * g, static_cast<std::uint32_t>(first & 0xFFFF));
        put_u16(payload, 6 + 4 * g, static_cast<std::uint32_t>(runs_of(groups[g]) & 0xFFFF));
    }
    records.push_back(deflate::frame_record(kKindGroups, payload));
    for (Bytes& r : tables) records.push_back(std::move(r));
    return static_cast<std::uint16_t>(number);
}

StoreTrace grouped_trace(std::uint16_t number, std::span<const Group> groups) {
    check_count(groups.size());
    // The traced record is four bytes longer than the payload: the first four bytes are zeroed and
    // the payload starts at offset 4, so entry g lands at 8 + 4g.
    const auto size = static_cast<std::uint32_t>(8 + 4 * groups.size());
    StoreTrace trace;
    trace.push_back(TraceOp::create_open(size, kGroupsSlot));
    trace.push_back(TraceOp::zero(0, 4, kGroupsSlot));
    trace.push_back(
        TraceOp::write(4, Bytes{0x04, 0x00, 0x00, static_cast<std::uint8_t>((groups.size() - 1) & 0xFF)}, kGroupsSlot));
    std::size_t tables = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // The table numbering counts runs_of per group, where grouped_table counts the records
        // pair_tables returned.
        const std::size_t first = std::size_t{number} + 1 + tables;
        pair_runs_trace(trace, kTableSlot, kSubKindGroups, groups[g], kRunKeys);
        tables += runs_of(groups[g]);
        Bytes entry(4, 0);
        put_u16(entry, 0, static_cast<std::uint32_t>(first & 0xFFFF));
        put_u16(entry, 2, static_cast<std::uint32_t>(runs_of(groups[g]) & 0xFFFF));
        trace.push_back(TraceOp::write(static_cast<std::uint32_t>(8 + 4 * g), std::move(entry), kGroupsSlot));
    }
    // The groups record stays open in slot 0 while every table record passes through slot 1, and
    // it is sealed only after all its entries are written.
    trace.push_back(TraceOp::seal(size, kKindGroups, kGroupsSlot));
    trace.push_back(TraceOp::close(kGroupsSlot));
    return trace;
}

}  // namespace zuvu

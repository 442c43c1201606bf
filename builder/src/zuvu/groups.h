// Group records (kind 0x03): a list of groups, one per nesting depth, each a
// list of (start, length, value) rows kept in table records that follow the
// groups record; the groups record says which of them belong to each group.
#pragma once

#include "zuvu/tables.h"

#include <cstdint>
#include <span>
#include <vector>

namespace zuvu {

inline constexpr std::uint8_t kKindGroups = 0x03;
inline constexpr std::size_t kMaxGroups = 256;  // the record keeps the count less one in a byte

using Group = std::vector<Triple>;

// Appends the groups record, then the table records of every group in order,
// to `records`, and returns the groups record's number (the list's length on
// entry). `list_byte` is 0 for the paragraph groups, 1 for the second list.
// Fewer than 1 or more than 256 groups is a store::ProgramError.
std::uint16_t grouped_table(std::uint8_t list_byte, std::span<const Group> groups, std::vector<Bytes>& records);

// The store trace of grouped_table's records for the paragraph groups (list
// byte 0), the groups record being `number`: slot 0 for it, slot 1 for each
// table record in turn.
StoreTrace grouped_trace(std::uint16_t number, std::span<const Group> groups);

}  // namespace zuvu

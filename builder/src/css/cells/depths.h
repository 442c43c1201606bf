// Lists by nesting depth (table instances, paragraph groups), the text ranges
// of pre items and table instances, and their merge into runs.
#pragma once

#include "css/cells/pre_items.h"
#include "css/cells/string_pool.h"
#include "css/cells/table_instance.h"
#include "css/kinds.h"
#include "vazir/result.h"
#include "zuvu/groups.h"

#include <cstdint>
#include <span>
#include <vector>

namespace css::cells {

inline constexpr std::uint32_t kMaxDepths = 256;  // a groups record holds no more
inline constexpr std::uint32_t kStatusTooDeep = 0x80000000u;
inline constexpr std::uint32_t kStatusBadGroupStyle = 0xFFFFFFFFu;

// One list per depth: (start, length, value) rows, in the order of the input.
using DepthLists = vazir::Result<std::vector<zuvu::Group>, std::uint32_t>;

// Per depth, the instances of that depth that cover some text, as (base,
// end - base, instance index). More than kMaxDepths depths: kStatusTooDeep.
// An instance at or past the depth count is a store::ProgramError.
DepthLists instances_by_depth(const CellLayout& layout);

// Per depth, the paragraph groups of that depth as (start, end - start, kind
// of the group's text style). More than kMaxDepths depths: kStatusTooDeep; a
// style past the text styles: kStatusBadGroupStyle. A group at or past the
// depth count is a store::ProgramError.
DepthLists paragraph_groups(const kinds::KindState& state);

// The groups of one depth; the step of paragraph_groups.
vazir::Result<zuvu::Group, std::uint32_t> next_group_depth(const kinds::KindState& state, std::uint32_t depth);

struct Range {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    bool operator==(const Range&) const = default;
};

// (base, end) of every instance, in order.
std::vector<Range> collect_positions(std::span<const TableInstance> instances);

// (start, end) of every pre item, in order.
std::vector<Range> pre_ranges(std::span<const PreItem> items);

inline constexpr std::uint32_t kFromA = 1;
inline constexpr std::uint32_t kFromB = 2;

// Two lists ascending by start merged into runs of overlapping or touching
// ranges, as (start, length, sources): bit kFromA when a range of `a` is in
// the run, kFromB for one of `b`. `a` ends early at a start of 0xFFFFFFFF.
std::vector<zuvu::Triple> merge_ranges(std::span<const Range> a, std::span<const Range> b);

}  // namespace css::cells

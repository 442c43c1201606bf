// The string pool of the cells step: each distinct table or row-group shape
// gets an offset and a use count; ranking by use gives its class index.
#pragma once

#include "css/cells/table_instance.h"
#include "css/rules.h"
#include "vazir/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace css::cells {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kPoolFirstOffset = 4096;
inline constexpr std::uint32_t kStatusPoolTooSmall = 0xFFFFFFFFu;

struct PoolEntry {
    Bytes bytes;
    std::uint32_t offset = 0;
    std::uint16_t uses = 0;  // saturates at 0xFFFF
    std::uint16_t rank = 0;  // 0 = most used, once ranked
};

struct StringPool {
    std::vector<PoolEntry> entries;  // in order of first insertion
    rules::NameIndex index;          // bytes → entry position
    std::uint32_t next_offset = kPoolFirstOffset;
};

// The cells step's cell-layout state.
struct CellLayout {
    StringPool table_shapes;
    StringPool group_shapes;
    std::vector<TableInstance> instances;  // in document order
    Bytes group_data;                      // the runs of every instance
    std::vector<std::uint32_t> first_list;
    std::vector<std::uint32_t> second_list;
    std::uint32_t table_shape_count = 0;
    std::uint32_t group_shape_count = 0;
    std::uint32_t depth_count = 0;  // one more than the deepest instance
};

CellLayout new_string_pool();

// The offset of `bytes` in the pool. `previous` is the offset the caller got
// for the item just before of the same kind (0 for none): a run of equal
// items counts one use.
std::uint32_t intern_string(StringPool& pool, std::span<const std::uint8_t> bytes, std::uint32_t previous);

struct RankedString {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool operator==(const RankedString&) const = default;
};

// The gaps of the ranking's passes for n entries, largest first.
std::vector<std::size_t> shell_gaps(std::size_t n);

// Ranks the first n entries by uses, most used first, equal uses in pool
// order; sets their ranks and moves the next offset on by 8n. A pool of fewer
// than n entries gives kStatusPoolTooSmall and is left as it was.
vazir::Result<std::vector<RankedString>, std::uint32_t> shell_sort_by_count(StringPool& pool, std::size_t n);

}  // namespace css::cells

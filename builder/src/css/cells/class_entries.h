// Table and row-group classes: the shapes the cells step interns, their cell
// styles turned into kinds, and the class-0 and class-1 entries made from the
// ranked shapes, cut into lots of at most 16384 bytes and written as a header
// record (04 07) and class records (04 08).
#pragma once

#include "css/cells/string_pool.h"
#include "css/kinds.h"
#include "store/store.h"
#include "vazir/result.h"

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <vector>

namespace css::cells {

inline constexpr std::uint32_t kStatusBadShape = 0xFFFFFFFFu;   // not found, too short, a style without kind
inline constexpr std::uint32_t kStatusKindTooLarge = 0x80000000u;
inline constexpr std::uint32_t kStatusEntryTooLong = 0x85160007u;
inline constexpr std::size_t kLotBytes = 0x4000;

// Shapes are host-order byte strings. A row-group shape: a 20-byte head, then
// 12 bytes per cell.
inline constexpr std::size_t kGroupShapeHead = 20;
inline constexpr std::size_t kGroupShapeCell = 12;
// A table shape: a 40-byte head, then the class of each row group (u32).
inline constexpr std::size_t kTableShapeHead = 40;

struct ShapeCell {
    std::uint32_t style = 0;  // the cell's style index; its kind once kinds are in
    std::uint16_t column = 0;
    std::uint16_t row = 0;  // within the group
    std::uint16_t colspan = 1;
    std::uint16_t rowspan = 1;
};

// The shape of a row group spanning `rows` rows; the kind fields stay 0.
Bytes group_shape(std::uint16_t rows, std::span<const ShapeCell> cells);

struct TableHead {
    std::uint16_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t cells = 0;
    std::uint32_t style = 0;  // the table's cell style; its kind once kinds are in
    std::uint8_t layout = 0;  // 1 to 4, else none
    std::array<std::uint8_t, 2> attributes{};
};

// The shape of a table whose row groups have the classes `group_classes`.
Bytes table_shape(const TableHead& head, std::span<const std::uint32_t> group_classes);

using Status = std::uint32_t;
template <class T>
using ClassResult = vazir::Result<T, Status>;

// Every shape of both pools gets the kinds of its cell styles, and a row-group
// shape the runs of its kinds. Stops at the first shape that fails.
ClassResult<void> shape_kinds(CellLayout& layout, const std::map<std::uint32_t, kinds::StyleKind>& cell_styles);

// The class-0 entries of the ranked table shapes, in rank order.
ClassResult<std::vector<Bytes>> table_entries(const CellLayout& layout);
// The class-1 entries of the ranked row-group shapes, in rank order.
ClassResult<std::vector<Bytes>> row_group_entries(const CellLayout& layout);

// The index of each lot's first entry.
ClassResult<std::vector<std::uint16_t>> lots(std::span<const Bytes> entries);

struct ClassRecords {
    Bytes header;                // kind 0x07
    std::vector<Bytes> records;  // kind 0x08, one per lot
};
ClassResult<ClassRecords> class_records(std::uint8_t cls, std::span<const Bytes> entries);

// The same records as a store trace.
ClassResult<store::StoreTrace> cell_records(std::uint8_t cls, std::span<const Bytes> entries);

// Appends the operations of `more` to `trace`.
void append_entries(store::StoreTrace& trace, store::StoreTrace more);

}  // namespace css::cells

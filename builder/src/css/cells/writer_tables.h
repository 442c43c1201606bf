// The cell-layout records of a document: the group and cell starts of every
// table instance in 04 09 records made in the store, and the table directory
// (04 05, 06 01) that says where each instance's layout lies.
#pragma once

#include "css/cells/string_pool.h"
#include "css/cells/table_instance.h"
#include "store/store.h"
#include "vazir/result.h"

#include <cstdint>
#include <span>
#include <vector>

namespace css::cells {

inline constexpr std::uint8_t kKindCellLayout = 0x09;
inline constexpr std::uint8_t kKindDirectory = 0x05;
inline constexpr std::uint32_t kStatusPastRecord = 0x8007000Bu;  // a value past the open record
inline constexpr std::uint32_t kStatusBadLayout = 0xFFFFFFFFu;  // no record open, a run outside the data
inline constexpr std::uint32_t kPackedLimit = 0x4000;  // layout bytes of a record, its head counted
inline constexpr std::size_t kDirectoryRun = 512;      // instances per directory record

struct TableRecords {
    std::vector<Bytes> records;    // the 04 09 records, whole, in creation order
    std::vector<Bytes> directory;  // the framed 04 05 records, in instance order
};

using TablesResult = vazir::Result<TableRecords, std::uint32_t>;

// Writes the layouts of `instances` (their placing fields are set on the way)
// into 04 09 records created in `store` from `next`, reads them back and
// builds the directory. On a failure the open record is dropped and the
// status is all that comes back.
TablesResult writer_tables(std::span<TableInstance> instances, std::span<const std::uint8_t> group_data,
                           std::uint16_t next, store::Store& store);

// The closure the cells step leaves for the assembly: it owns the cell-layout
// state and gives it up on its one call. A second call is a store::ProgramError.
class WriterTables {
public:
    explicit WriterTables(CellLayout layout) : layout_(std::move(layout)) {}
    WriterTables(const WriterTables&) = delete;
    WriterTables& operator=(const WriterTables&) = delete;
    WriterTables(WriterTables&&) = default;
    WriterTables& operator=(WriterTables&&) = default;

    TablesResult operator()(std::uint16_t next, store::Store& store);

private:
    CellLayout layout_;
    bool called_ = false;
};

}  // namespace css::cells

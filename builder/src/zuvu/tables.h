// Table records (kind 0x02): a run of at most 1024 growing keys with one or
// two value columns, each column packed on its own; the run writers that cut
// longer tables into such records; and the store traces that describe the
// same records a second time, for the store check.
#pragma once

#include "store/store.h"
#include "zuvu/lists.h"

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

namespace zuvu {

using store::StoreTrace;

inline constexpr std::size_t kRunKeys = 1024;  // keys per table record
inline constexpr std::uint8_t kKindTable = 0x02;
inline constexpr std::uint8_t kTableKindPair = 2;

// The value part of a table record. The spans are the caller's.
struct Column {  // code in bits 2-3 of the codes byte
    std::span<const std::uint32_t> values;
};
struct PageColumn {  // code in bits 4-5
    std::span<const std::uint32_t> values;
};
struct Pair {  // a sub-kind and two columns, the second one's offset in front
    std::uint8_t sub_kind = 0;
    std::span<const std::uint32_t> first, second;
};
struct ListBytes {  // a sub-kind, one column, then bytes as they are
    std::uint8_t sub_kind = 0;
    std::span<const std::uint32_t> values;
    std::span<const std::uint8_t> bytes;
};
using TableValues = std::variant<Column, PageColumn, Pair, ListBytes>;

// One row of a table of ranges: a start (the key), a length and a value.
struct Triple {
    std::uint32_t start = 0;
    std::uint32_t length = 0;
    std::uint32_t value = 0;
    friend bool operator==(const Triple&, const Triple&) = default;
};

// The framed record of a run of at most 1024 keys; the 16-bit fields wrap past that.
Bytes table_record(std::uint8_t table_kind, std::span<const std::uint32_t> keys, std::uint32_t end_key,
                   const TableValues& values);

// Runs of 1024 keys with `PageColumn` values; each run's end key is the next
// run's first key, the last one's 0xFFFFFFFF. A value list shorter than the
// keys is a store::ProgramError.
std::vector<Bytes> run_tables(std::uint8_t table_kind, std::span<const std::uint32_t> keys,
                              std::span<const std::uint32_t> values);

// The same with `Column` values and `last_end` as the last run's end key (the
// page starts, with the text length).
std::vector<Bytes> column_tables(std::uint8_t table_kind, std::span<const std::uint32_t> keys,
                                 std::span<const std::uint32_t> values, std::uint32_t last_end);

// Table kind 3, `Column` values, each run's end key its own last key + 1.
// Values past the keys are not written (the reader would take their
// extension bytes for the keys' own); fewer values than keys is a
// store::ProgramError (keys would be lost, or a column would be shorter than
// its keys).
std::vector<Bytes> range_tables(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> values);

// Rows in chunks of `chunk`: table kind 2, `Pair` of `sub_kind` with the
// lengths first and the values second, keyed by the starts; each record's end
// key is the start + length of its last row (modulo 2^32). A chunk of 0 is a
// store::ProgramError.
std::vector<Bytes> pair_tables(std::uint8_t sub_kind, std::span<const Triple> rows, std::size_t chunk);

// The merged ranges: `pair_tables` of sub-kind 2.
std::vector<Bytes> triple_tables(std::span<const Triple> rows, std::size_t chunk);

// ---- store traces ------------------------------------------------------------------

// The 16 header bytes of a table record (from offset 4) and the value offset.
struct KeyPart {
    Bytes header;  // first state: the key code alone in the codes byte
    std::uint32_t value_offset = 0;
};

// Creates the record in `slot` and writes its key part; the header's first state.
KeyPart key_deltas(StoreTrace& trace, std::uint8_t slot, std::uint8_t table_kind,
                   std::span<const std::uint32_t> keys, std::uint32_t end_key);

// The trace of column_tables with the same arguments.
StoreTrace column_record(std::uint8_t table_kind, std::span<const std::uint32_t> keys,
                         std::span<const std::uint32_t> values, std::uint32_t last_end);

// The trace of run_tables with the same arguments.
StoreTrace delta_runs(std::uint8_t table_kind, std::span<const std::uint32_t> keys,
                      std::span<const std::uint32_t> values);

// The trace of range_tables: column_record once per run.
StoreTrace range_trace(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> values);

// Appends the operations of one `Pair` table record in `slot` (table kind 2,
// end key the last start + length).
void pair_trace(StoreTrace& trace, std::uint8_t slot, std::uint8_t sub_kind, std::span<const std::uint32_t> keys,
                std::span<const std::uint32_t> first, std::span<const std::uint32_t> second);

// Appends the trace of pair_tables with the same arguments, every record in `slot`.
void pair_runs_trace(StoreTrace& trace, std::uint8_t slot, std::uint8_t sub_kind, std::span<const Triple> rows,
                     std::size_t chunk);

}  // namespace zuvu

/*
 * Builds table records from growing keys and their value columns, and store traces describing the
 * same records operation by operation. table_record is the single record encoder: a 16-byte
 * header, the keys as packed deltas padded to a 4-byte boundary, then the value part picked by the
 * TableValues alternative. The run writers cut keys into runs of kRunKeys with for_each_run, or
 * rows into chunks with for_each_chunk, and call table_record per run. The trace functions follow
 * the same cuts: key_deltas creates each record and writes its key part, then column_run or
 * pair_trace adds the values, patches the header's code bytes and seals.
 */
#include "zuvu/tables.h"

#include "deflate/deflate.h"

#include <algorithm>

namespace zuvu {

namespace {

using store::TraceOp;

constexpr std::uint8_t kHeaderLength = 0x10;
constexpr std::size_t kHeadAndHeader = 20;     // record head, then the 16 header bytes
// Every traced record is created at this fixed size and later sealed at its real length.
constexpr std::uint32_t kTraceRecordSize = 0x4000;  // more than the largest table record
constexpr std::uint32_t kOpenEnd = 0xFFFFFFFF;
constexpr std::uint8_t kTableKindRanges = 3;
constexpr std::uint8_t kSubKindRanges = 2;

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
std::size_t round4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

void put_u16(Bytes& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8 & 0xFF));
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void put_u32(Bytes& b, std::uint32_t v) {
    put_u16(b, v >> 16);
    put_u16(b, v & 0xFFFF);
}

// The 16 bytes at offset 4. The 16-bit fields wrap past a run's size, which
// the run writers never reach.
Bytes header(std::uint8_t table_kind, std::uint8_t codes, std::uint8_t second_code, std::size_t value_offset,
             std::span<const std::uint32_t> keys, std::uint32_t end_key) {
    // Layout: 0x10, table kind, codes, second code, then value offset and key count as 16-bit,
    // then first key (0 with no keys) and end key as 32-bit, all big-endian.
    Bytes h{kHeaderLength, table_kind, codes, second_code};
    put_u16(h, static_cast<std::uint32_t>(value_offset & 0xFFFF));
    put_u16(h, static_cast<std::uint32_t>(keys.size() & 0xFFFF));
    put_u32(h, keys.empty() ? 0 : keys.front());
    put_u32(h, end_key);
    return h;
}

// Indexes into the 16 header bytes, so record offsets 6 and 7.
constexpr std::size_t kCodesAt = 2;   // in the header bytes
constexpr std::size_t kSecondAt = 3;

// Where the first value column's code goes in the codes byte.
constexpr unsigned kColumnCodeShift = 2;
constexpr unsigned kPageColumnCodeShift = 4;

using store::program_error;

void need_values(std::size_t values, std::size_t keys) {
    if (values < keys) program_error("a table's value list is shorter than its keys");
}

// Run j covers keys [begin, end); its end key is the next run's first key,
// or `last_end` for the last run.
template <class Write>
void for_each_run(std::span<const std::uint32_t> keys, std::uint32_t last_end, Write write) {
    // 2500 keys give runs [0,1024), [1024,2048) and [2048,2500) with end keys keys[1024],
    // keys[2048] and last_end; no keys give no runs.
    for (std::size_t begin = 0; begin < keys.size(); begin += kRunKeys) {
        const std::size_t end = std::min(keys.size(), begin + kRunKeys);
        write(begin, end, end < keys.size() ? keys[end] : last_end);
    }
}

// Split rows: starts, lengths, values.
struct Columns {
    std::vector<std::uint32_t> starts, lengths, values;
    explicit Columns(std::span<const Triple> rows) {
        starts.reserve(rows.size());
        lengths.reserve(rows.size());
        values.reserve(rows.size());
        for (const Triple& t : rows) {
            starts.push_back(t.start);
            lengths.push_back(t.length);
            values.push_back(t.value);
        }
    }
};

template <class Write>
void for_each_chunk(std::span<const Triple> rows, std::size_t chunk, Write write) {
    if (chunk == 0) program_error("a chunk size of 0 for a table of ranges");
    const Columns c(rows);
    const std::span<const std::uint32_t> starts(c.starts), lengths(c.lengths), values(c.values);
    // Every chunk is non-empty, so writers may take back(): 10 rows with chunk 4 give chunks of 4,
    // 4 and 2.
    for (std::size_t begin = 0; begin < rows.size(); begin += chunk) {
        const std::size_t n = std::min(chunk, rows.size() - begin);
        write(starts.subspan(begin, n), lengths.subspan(begin, n), values.subspan(begin, n));
    }
}

}  // namespace

// [SECTION] records -----------------------------------------------------------------

Bytes table_record(std::uint8_t table_kind, std::span<const std::uint32_t> keys, std::uint32_t end_key,
                   const TableValues& values) {
    // The key code goes unshifted into the codes byte, and each value code is ORed in beside it.
    const PackedList deltas = pack_narrowest(delta_list(keys));
    // The value offset counts from the record start, head included: 10 delta bytes give 20 + 12 =
    // 32.
    const std::size_t value_offset = kHeadAndHeader + round4(deltas.bytes.size());

    std::uint8_t codes = deltas.code;
    std::uint8_t second_code = 0;
    Bytes part;
    // Column head of Pair and ListBytes: 04, sub-kind, and the big-endian offset, from this head,
    // of what follows the first column, which is zero-padded up to it; a 6-byte first column gives
    // round4(10) = 12.
    auto column_header = [&](std::uint8_t sub_kind, const PackedList& first) {
        const std::size_t second_at = round4(4 + first.bytes.size());
        part.push_back(0x04);
        part.push_back(sub_kind);
        put_u16(part, static_cast<std::uint32_t>(second_at));
        part.insert(part.end(), first.bytes.begin(), first.bytes.end());
        part.resize(second_at, 0);
    };
    if (const auto* c = std::get_if<Column>(&values)) {
        const PackedList p = pack_narrowest(c->values);
        codes = static_cast<std::uint8_t>(codes | p.code << kColumnCodeShift);
        // A single column has no head; its packed bytes are the whole value part.
        part = p.bytes;
    } else if (const auto* pc = std::get_if<PageColumn>(&values)) {
        const PackedList p = pack_narrowest(pc->values);
        codes = static_cast<std::uint8_t>(codes | p.code << kPageColumnCodeShift);
        part = p.bytes;
    } else if (const auto* pair = std::get_if<Pair>(&values)) {
        const PackedList a = pack_narrowest(pair->first), b = pack_narrowest(pair->second);
        codes = static_cast<std::uint8_t>(codes | a.code << kColumnCodeShift);
        // The second column's code gets its own header byte instead of sharing the codes byte.
        second_code = b.code;
        column_header(pair->sub_kind, a);
        part.insert(part.end(), b.bytes.begin(), b.bytes.end());
    } else {
        const auto& lb = std::get<ListBytes>(values);
        const PackedList a = pack_narrowest(lb.values);
        codes = static_cast<std::uint8_t>(codes | a.code << kColumnCodeShift);
        column_header(lb.sub_kind, a);
        // The raw bytes follow the padded column unchanged, with no code or length of their own.
        part.insert(part.end(), lb.bytes.begin(), lb.bytes.end());
    }

    Bytes payload = header(table_kind, codes, second_code, value_offset, keys, end_key);
    payload.reserve(value_offset - 4 + part.size());
    payload.insert(payload.end(), deltas.bytes.begin(), deltas.bytes.end());
    // The payload has no 4-byte record head, hence value_offset - 4: with 10 delta bytes, header
    // and deltas take 26 bytes and two zeros pad them to 28.
    payload.resize(value_offset - 4, 0);
    payload.insert(payload.end(), part.begin(), part.end());
    return deflate::frame_record(kKindTable, payload);
}

std::vector<Bytes> run_tables(std::uint8_t table_kind, std::span<const std::uint32_t> keys,
                              std::span<const std::uint32_t> values) {
    need_values(values.size(), keys.size());
    std::vector<Bytes> out;
    // Keys and values are cut at the same bounds, so values past the last key are never written.
    for_each_run(keys, kOpenEnd, [&](std::size_t begin, std::size_t end, std::uint32_t end_key) {
        out.push_back(table_record(table_kind, keys.subspan(begin, end - begin), end_key,
                                   PageColumn{values.subspan(begin, end - begin)}));
    });
    return out;
}

std::vector<Bytes> column_tables(std::uint8_t table_kind, std::span<const std::uint32_t> keys,
                                 std::span<const std::uint32_t> values, std::uint32_t last_end) {
    need_values(values.size(), keys.size());
    std::vector<Bytes> out;
    for_each_run(keys, last_end, [&](std::size_t begin, std::size_t end, std::uint32_t end_key) {
        out.push_back(table_record(table_kind, keys.subspan(begin, end - begin), end_key,
                                   Column{values.subspan(begin, end - begin)}));
    });
    return out;
}

namespace {

// Run j of range_tables: its keys, their values, and its own last key + 1 as
// its end key. Values past the keys are left out: the reader takes as many
// values as keys, and the extensions of a longer list would follow the
// surplus, where it would not look for them.
template <class Write>
void for_each_range_run(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> values, Write write) {
    need_values(values.size(), keys.size());
    for_each_run(keys, 0, [&](std::size_t begin, std::size_t end, std::uint32_t) {
        // The last key + 1 wraps to 0 for a run ending at 0xFFFFFFFF; the end key from
        // for_each_run is not used.
        write(keys.subspan(begin, end - begin), values.subspan(begin, end - begin), keys[end - 1] + 1);
    });
}

}  // namespace

std::vector<Bytes> range_tables(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> values) {
    std::vector<Bytes> out;
    for_each_range_run(keys, values, [&](auto run_keys, auto run_values, std::uint32_t end_key) {
        out.push_back(table_record(kTableKindRanges, run_keys, end_key, Column{run_values}));
    });
    return out;
}

std::vector<Bytes> pair_tables(std::uint8_t sub_kind, std::span<const Triple> rows, std::size_t chunk) {
    std::vector<Bytes> out;
    for_each_chunk(rows, chunk, [&](auto starts, auto lengths, auto values) {
        // Starts are the keys, lengths the first column and values the second; a last row starting
        // at 100 with length 5 gives end key 105.
        out.push_back(table_record(kTableKindPair, starts, starts.back() + lengths.back(),
                                   Pair{sub_kind, lengths, values}));
    });
    return out;
}

std::vector<Bytes> triple_tables(std::span<const Triple> rows, std::size_t chunk) {
    return pair_tables(kSubKindRanges, rows, chunk);
}

// [SECTION] traces ---------------------------------------------------------------------

KeyPart key_deltas(StoreTrace& trace, std::uint8_t slot, std::uint8_t table_kind,
                   std::span<const std::uint32_t> keys, std::uint32_t end_key) {
    const PackedList deltas = pack_narrowest(delta_list(keys));
    const std::size_t d = deltas.bytes.size();
    // The same offset as table_record, since 20 is already a multiple of 4.
    const std::size_t value_offset = round4(d + kHeadAndHeader);
    trace.push_back(TraceOp::create_open(kTraceRecordSize, slot));
    // Head and header start zeroed; the header is written now with only the key code and rewritten
    // by the caller once the value codes are known.
    trace.push_back(TraceOp::zero(0, kHeadAndHeader, slot));
    if (d > 0) trace.push_back(TraceOp::write(kHeadAndHeader, deltas.bytes, slot));
    if (const std::size_t pad = value_offset - (d + kHeadAndHeader); pad != 0)
        trace.push_back(TraceOp::write(static_cast<std::uint32_t>(d + kHeadAndHeader), Bytes(pad, 0), slot));
    KeyPart part{header(table_kind, deltas.code, 0, value_offset, keys, end_key),
                 static_cast<std::uint32_t>(value_offset)};
    trace.push_back(TraceOp::write(4, part.header, slot));
    return part;
}

namespace {

// One `Column` or `PageColumn` record in slot 0, its values as given.
void column_run(StoreTrace& trace, std::uint8_t table_kind, std::span<const std::uint32_t> keys,
                std::span<const std::uint32_t> values, std::uint32_t end_key, unsigned code_shift) {
    constexpr std::uint8_t kSlot = 0;
    KeyPart part = key_deltas(trace, kSlot, table_kind, keys, end_key);
    const PackedList column = pack_narrowest(values);
    const std::size_t c = column.bytes.size();
    // An empty column writes nothing, and the record is sealed right at the value offset.
    if (c > 0) trace.push_back(TraceOp::write(part.value_offset, column.bytes, kSlot));
    // The value code joins the key code in the header kept from key_deltas, and the whole header
    // is written over its first state.
    part.header[kCodesAt] = static_cast<std::uint8_t>(part.header[kCodesAt] | column.code << code_shift);
    trace.push_back(TraceOp::write(4, std::move(part.header), kSlot));
    trace.push_back(TraceOp::seal(static_cast<std::uint32_t>(part.value_offset + c), kKindTable, kSlot));
    trace.push_back(TraceOp::close(kSlot));
}

}  // namespace

StoreTrace column_record(std::uint8_t table_kind, std::span<const std::uint32_t> keys,
                         std::span<const std::uint32_t> values, std::uint32_t last_end) {
    need_values(values.size(), keys.size());
    StoreTrace trace;
    // Same run cut and end keys as column_tables, one created and sealed record per run.
    for_each_run(keys, last_end, [&](std::size_t begin, std::size_t end, std::uint32_t end_key) {
        column_run(trace, table_kind, keys.subspan(begin, end - begin), values.subspan(begin, end - begin), end_key,
                   kColumnCodeShift);
    });
    return trace;
}

StoreTrace delta_runs(std::uint8_t table_kind, std::span<const std::uint32_t> keys,
                      std::span<const std::uint32_t> values) {
    need_values(values.size(), keys.size());
    StoreTrace trace;
    // The PageColumn code position and the open end key, as in run_tables.
    for_each_run(keys, kOpenEnd, [&](std::size_t begin, std::size_t end, std::uint32_t end_key) {
        column_run(trace, table_kind, keys.subspan(begin, end - begin), values.subspan(begin, end - begin), end_key,
                   kPageColumnCodeShift);
    });
    return trace;
}

StoreTrace range_trace(std::span<const std::uint32_t> keys, std::span<const std::uint32_t> values) {
    StoreTrace trace;
    for_each_range_run(keys, values, [&](auto run_keys, auto run_values, std::uint32_t end_key) {
        column_run(trace, kTableKindRanges, run_keys, run_values, end_key, kColumnCodeShift);
    });
    return trace;
}

void pair_trace(StoreTrace& trace, std::uint8_t slot, std::uint8_t sub_kind, std::span<const std::uint32_t> keys,
                std::span<const std::uint32_t> first, std::span<const std::uint32_t> second) {
    // No keys or no first column give end key 0; otherwise the last key plus its first-column
    // value, as pair_tables computes from the last row.
    const std::uint32_t end_key = keys.empty() || first.empty() ? 0 : keys.back() + first.back();
    KeyPart part = key_deltas(trace, slot, kTableKindPair, keys, end_key);
    const std::uint32_t v = part.value_offset;
    const PackedList a = pack_narrowest(first), b = pack_narrowest(second);
    const std::size_t a_len = a.bytes.size(), b_len = b.bytes.size();
    // The second column starts after the 4-byte column head and the first column, rounded to 4: 6
    // bytes give 12.
    const std::size_t second_at = round4(a_len + 4);

    // The column head is written first with a zero offset and rewritten below with second_at, so
    // the trace shows it in two states.
    trace.push_back(TraceOp::write(v, Bytes{0x04, sub_kind, 0x00, 0x00}, slot));
    if (a_len > 0) trace.push_back(TraceOp::write(v + 4, a.bytes, slot));
    part.header[kCodesAt] = static_cast<std::uint8_t>(part.header[kCodesAt] | a.code << kColumnCodeShift);
    trace.push_back(TraceOp::write(4, part.header, slot));
    if (const std::size_t pad = second_at - (a_len + 4); pad != 0)
        trace.push_back(TraceOp::write(static_cast<std::uint32_t>(v + a_len + 4), Bytes(pad, 0), slot));
    Bytes column_head{0x04, sub_kind};
    put_u16(column_head, static_cast<std::uint32_t>(second_at));
    trace.push_back(TraceOp::write(v, std::move(column_head), slot));
    if (b_len > 0) trace.push_back(TraceOp::write(static_cast<std::uint32_t>(v + second_at), b.bytes, slot));
    // The second code gets its own byte, and the header is written a third time, now complete.
    part.header[kSecondAt] = b.code;
    trace.push_back(TraceOp::write(4, std::move(part.header), slot));
    // The record ends right after the second column.
    trace.push_back(TraceOp::seal(static_cast<std::uint32_t>(v + second_at + b_len), kKindTable, slot));
    trace.push_back(TraceOp::close(slot));
}

void pair_runs_trace(StoreTrace& trace, std::uint8_t slot, std::uint8_t sub_kind, std::span<const Triple> rows,
                     std::size_t chunk) {
    // Each chunk's starts serve as keys, lengths as the first column and values as the second, as
    // in pair_tables.
    for_each_chunk(rows, chunk, [&](auto starts, auto lengths, auto values) {
        pair_trace(trace, slot, sub_kind, starts, lengths, values);
    });
}

}  // namespace zuvu

/*
 * Parses the 04 02 key tables and 04 03 group records that make up a document's sections, and
 * opens any key range of them as rows. build_directory runs once per document through its cached
 * section_directory. It reads each section's records into a TableRun, which holds each record's
 * first key and its problems, and it reads the group records named in record 0. All runs share one
 * byte budget for the parses that ParsedRecords keeps across threads. open_table binary-searches
 * the first keys for the records covering [lo, hi), parses them into kept or caller-owned storage,
 * and copies out rows starting at the one that holds lo. Page starts come from section 1's keys
 * and are cached the same way.
 */
#include "read/sections.h"

#include <algorithm>

namespace qr::read::tables {
namespace {

// The largest 32-bit key; a running key above it no longer fits.
constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;

// What the document's kept parses may hold, in bytes of the file: a parse
// takes a few times its record's bytes, and the whole file is in memory anyway.
constexpr std::uint64_t kKeptParsesPerFileByte = 2;
// At least 1 MiB may be kept, whatever the file's size.
constexpr std::uint64_t kKeptParsesFloor = std::uint64_t{1} << 20;

std::uint64_t kept_size(const Result<TableRecord>& parsed) {
    // Counts the result object plus 4 bytes per key, value and second-column entry; a failed parse
    // counts only the object. Example: 100 keys and 100 values with no second column cost sizeof
    // plus 800.
    std::uint64_t size = sizeof(Result<TableRecord>);
    if (parsed) {
        size += 4 * (parsed->keys.size() + parsed->values.size() + (parsed->second ? parsed->second->size() : 0));
    }
    return size;
}

bool starts_with(ByteSpan b, std::uint8_t x, std::uint8_t y) { return b.size() >= 2 && b[0] == x && b[1] == y; }

const FormatError* problem_at(const TableRun& run, std::uint32_t position) {
    // The binary search needs problems sorted by position, and read_table_run appends them in
    // increasing order.
    auto it = std::lower_bound(run.problems.begin(), run.problems.end(), position,
                               [](const auto& p, std::uint32_t pos) { return p.first < pos; });
    return it != run.problems.end() && it->first == position ? &it->second : nullptr;
}

// The bytes of a record named by a 32-bit sum of record numbers.
std::optional<ByteSpan> record_u64(const doc::Document& doc, std::uint64_t n) {
    // A sum above 2^32 - 1 names no record instead of wrapping.
    if (n > 0xFFFFFFFFu) return std::nullopt;
    return doc.record(static_cast<std::uint32_t>(n));
}

Result<GroupRecord> read_group_record(const doc::Document& doc, std::uint16_t r,
                                     const std::shared_ptr<std::atomic<std::uint64_t>>& budget) {
    // The record number is checked against record_count before the record is fetched.
    const auto rec = r < doc.record_count ? doc.record(r) : std::nullopt;
    if (!rec) return FormatError::damaged("04 03 past the last record");
    if (rec->size() < 8) return FormatError::truncated("04 03 groups");
    // Bytes 0..1 must be 04 03 and byte 4 must be 04.
    if (!starts_with(*rec, 0x04, 0x03) || (*rec)[4] != 0x04) return FormatError::damaged("not a 04 03 record");
    const std::uint32_t m = *u16_at(*rec, 6);
    // The record lists m + 1 groups of 4 bytes from offset 8, so it needs 8 + 4(m + 1) = 12 + 4m
    // bytes. Example: m = 1 needs 16 bytes.
    if (rec->size() < 12 + 4 * std::uint64_t(m)) return FormatError::truncated("04 03 groups");
    GroupRecord g;
    g.byte_5 = (*rec)[5];
    g.groups.reserve(m + 1);
    std::uint64_t total = 0;  // up to 65536 counts of 65535: never in int
    for (std::uint32_t j = 0; j <= m; ++j) {
        // Each group is a first record number at 8 + 4j and a record count at 10 + 4j.
        Group grp{*u16_at(*rec, 8 + 4 * j), *u16_at(*rec, 10 + 4 * j)};
        total += grp.count;
        g.groups.push_back(grp);
    }
    // The counts together may not exceed the document's records. Groups whose ranges pass the end
    // are still reported per record by read_table_run.
    if (total > doc.record_count) return FormatError::damaged("04 03 groups past the last record");
    g.runs.reserve(g.groups.size());
    // Every run shares the directory's budget for kept parses.
    for (const Group& grp : g.groups) g.runs.emplace_back(read_table_run(doc, grp.first, grp.count, budget));
    return g;
}

SectionDirectory build_directory(const doc::Document& doc) {
    SectionDirectory dir;
    // One budget covers all sections and group records: twice the file's bytes, and at least 1
    // MiB.
    auto budget = std::make_shared<std::atomic<std::uint64_t>>(
        std::max(kKeptParsesFloor, kKeptParsesPerFileByte * doc.image().size()));
    dir.sections.reserve(doc::kSectionCount);
    for (const doc::SectionRange& s : doc.sections) {
        if (s.count != 0) {
            const auto first = doc.record(s.first);
            // A non-empty section whose first record exists but is not a 04 02 table is marked
            // unsupported as a whole. A missing first record instead reaches read_table_run, which
            // records it as a problem.
            if (first && (first->size() <= 1 || !starts_with(*first, 0x04, 0x02))) {
                dir.sections.emplace_back(FormatError::unsupported("section without 04 02 tables"));
                continue;
            }
        }
        dir.sections.emplace_back(read_table_run(doc, s.first, s.count, budget));
    }
    if (doc.is_palmdoc()) return dir;  // a PalmDoc record 0 names no group record
    const auto r0 = doc.record(0);
    if (!r0) return dir;
    // Bytes 132 and 134 of record 0 name the first and second group records; 0, or bytes that
    // cannot be read, leave the slot empty.
    for (auto [at, slot] : {std::pair{std::size_t{132}, &dir.first_group}, std::pair{std::size_t{134}, &dir.second_group}}) {
        const auto r = u16_at(*r0, at);
        if (r && *r != 0) slot->emplace(read_group_record(doc, *r, budget));
    }
    return dir;
}

}  // namespace

ParsedRecords::ParsedRecords(std::size_t records, std::shared_ptr<std::atomic<std::uint64_t>> budget)
    : count_(records), slots_(std::make_unique<std::atomic<const Result<TableRecord>*>[]>(records)),
      budget_(std::move(budget)) {}

ParsedRecords::~ParsedRecords() {
    // Deletes the parses the slots own; a slot that never kept a parse holds null.
    for (std::size_t i = 0; i < count_; ++i) delete slots_[i].load(std::memory_order_relaxed);
}

const Result<TableRecord>& ParsedRecords::get(std::size_t position, ByteSpan record,
                                              std::optional<Result<TableRecord>>& own) const {
    // A position past the slots is parsed into the caller's own storage and is not kept.
    if (position >= count_) return own.emplace(read_table_record(record));
    std::atomic<const Result<TableRecord>*>& slot = slots_[position];
    // Acquire pairs with the slot's acq_rel compare-exchange, so a kept parse is seen fully built.
    if (const auto* kept = slot.load(std::memory_order_acquire)) return *kept;
    auto parsed = std::make_unique<Result<TableRecord>>(read_table_record(record));
    // Take the parse's size from the budget, or keep nothing once it is spent.
    const std::uint64_t size = kept_size(*parsed);
    // The budget is taken by compare-exchange, so concurrent callers together never take more than
    // is left. When the exchange fails, left is reloaded and the test runs again.
    std::uint64_t left = budget_->load(std::memory_order_relaxed);
    do {
        // Once the budget is too small, the parse lives in own and is valid as long as the caller
        // keeps own.
        if (left < size) return own.emplace(std::move(*parsed));
    } while (!budget_->compare_exchange_weak(left, left - size, std::memory_order_relaxed));
    // Another thread may have kept the same record meanwhile: the first one stays.
    const Result<TableRecord>* expected = nullptr;
    // On success the slot owns the parse, and release hands it over without freeing it.
    if (slot.compare_exchange_strong(expected, parsed.get(), std::memory_order_acq_rel)) return *parsed.release();
    // On failure, expected holds the other thread's parse; this parse is freed by its unique_ptr
    // and its size goes back to the budget.
    budget_->fetch_add(size, std::memory_order_relaxed);
    return *expected;
}

Result<IntegerList> read_integer_list(std::uint8_t code, ByteSpan bytes, std::uint32_t n) {
    // Codes 0 and 1 read bytes, and codes 2 and 3 read 16-bit units. With codes 1 and 3, an entry
    // whose high bit is set takes its upper bits from an overflow area that follows the n units.
    if (code > 3) return FormatError::damaged("integer list code");
    const std::size_t unit = code < 2 ? 1 : 2;
    if (bytes.size() < std::uint64_t(n) * unit) return FormatError::truncated("integer list");
    IntegerList list;
    list.values.reserve(n);  // bounded: n units lie within the bytes
    // overflow starts right after the n units and moves on with each extension read.
    std::size_t overflow = std::size_t(n) * unit;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t v = 0;
        switch (code) {
            case 0: v = bytes[i]; break;
            case 1:
                v = bytes[i];
                if (v & 0x80) {
                    if (overflow >= bytes.size()) return FormatError::truncated("integer list");
                    // Example with n = 2 and bytes 85 03 02: entry 0 has bit 7 set, so it is 0x05
                    // + (0x02 << 7) = 261 and takes byte 2. Entry 1 is 3, and used ends at 3.
                    v = (v & 0x7F) + (std::uint32_t(bytes[overflow++]) << 7);
                }
                break;
            case 2: v = *u16_at(bytes, 2 * i); break;
            case 3:
                v = *u16_at(bytes, 2 * i);
                if (v & 0x8000) {
                    const auto more = u16_at(bytes, overflow);
                    if (!more) return FormatError::truncated("integer list");
                    overflow += 2;
                    // The value is the low 15 bits plus the overflow unit shifted left by 15.
                    v = (v & 0x7FFF) + (std::uint32_t(*more) << 15);
                }
                break;
        }
        list.values.push_back(v);
    }
    // used is the number of bytes consumed, units and extensions together.
    list.used = overflow;
    return list;
}

Result<TableRecord> read_table_record(ByteSpan rec) {
    // The 20-byte header holds 04 02, header length 16 at byte 4, layout at 5, packed codes at 6,
    // second-list code at 7, area offset at 8, key count at 10, first key at 12 and end key at 16.
    if (rec.size() < 20) return FormatError::truncated("04 02 table");
    if (!starts_with(rec, 0x04, 0x02)) return FormatError::damaged("not a 04 02 record");
    if (rec[4] != 16) return FormatError::damaged("04 02 header length");
    const std::uint32_t n = *u16_at(rec, 10);
    if (n == 0) return FormatError::damaged("04 02 table without keys");

    TableRecord t;
    t.layout = rec[5];
    const std::uint8_t codes = rec[6];
    // Byte 6 packs three 2-bit codes: bits 0..1 for the key deltas, and bits 2..3 and 4..5 for the
    // value columns.
    const std::uint8_t delta_code = codes & 3, code_a = (codes >> 2) & 3, code_b = (codes >> 4) & 3;
    const std::size_t h_off = *u16_at(rec, 8);
    t.end_key = *u32_at(rec, 16);

    // n keys need n - 1 deltas after the first key, starting at byte 20.
    auto deltas = read_integer_list(delta_code, rec.subspan(20), n - 1);
    if (!deltas) return deltas.error();
    t.keys.reserve(n);
    std::uint64_t key = *u32_at(rec, 12);
    t.keys.push_back(static_cast<std::uint32_t>(key));
    for (std::uint32_t d : deltas->values) {
        // Each key is the previous key plus delta + 1, so keys strictly increase. Example: first
        // key 10 with deltas 0 and 4 gives 10, 11, 16. The u64 lets a key past 2^32 be caught
        // instead of wrapping.
        key += std::uint64_t(d) + 1;
        if (key > kNoKey) return FormatError::damaged("04 02 keys past 2^32");
        t.keys.push_back(static_cast<std::uint32_t>(key));
    }

    if (rec.size() < h_off) return FormatError::truncated("04 02 table");
    // The value area starts at the offset read from bytes 8..9.
    const ByteSpan area = rec.subspan(h_off);
    // Layout 2 has its own area header: 04, the column kind, and the second column's offset within
    // the area, followed by n first-column values.
    if (t.layout == 2) {
        if (area.size() < 4) return FormatError::truncated("04 02 table");
        if (area[0] != 0x04) return FormatError::damaged("04 02 column header");
        t.column_kind = area[1];
        const std::size_t h = *u16_at(area, 2);
        auto first = read_integer_list(code_a, area.subspan(4), n);
        if (!first) return first.error();
        t.values = std::move(first->values);
        if (area.size() < h) return FormatError::truncated("04 02 table");
        // Column kind 3 keeps the bytes from the second column's offset raw instead of decoding a
        // list.
        if (t.column_kind == 3) {
            t.raw = area.subspan(h);
        } else {
            // The second list's code is byte 7 of the record; read_integer_list refuses codes
            // above 3.
            auto second = read_integer_list(rec[7], area.subspan(h), n);
            if (!second) return second.error();
            t.second = std::move(second->values);
        }
    } else {
        // Other layouts hold a single list, so at most one of the two codes may be set; the raw
        // area is kept alongside.
        if (code_a != 0 && code_b != 0) return FormatError::damaged("04 02 codes");
        // column_kind takes code_b, so it is 0 when code_a named the list.
        t.column_kind = code_b;
        t.raw = area;
        auto values = read_integer_list(code_a != 0 ? code_a : code_b, area, n);
        if (!values) return values.error();
        t.values = std::move(values->values);
    }
    return t;
}

TableRun read_table_run(const doc::Document& doc, std::uint32_t first, std::uint32_t count,
                        std::shared_ptr<std::atomic<std::uint64_t>> budget) {
    TableRun run;
    run.first_record = first;
    if (count == 0) return run;  // an empty run never reaches past the last record
    const std::uint64_t wanted_end = std::uint64_t(first) + count;
    const std::uint64_t end = std::min<std::uint64_t>(wanted_end, doc.record_count);
    // Reserves one first key per record, plus one for the extra position added when the run
    // reaches past the last record.
    if (end > first) run.first_keys.reserve(static_cast<std::size_t>(end - first) + 1);
    for (std::uint64_t d = first; d < end; ++d) {
        const std::uint32_t prev = run.first_keys.empty() ? 0 : run.first_keys.back();
        const auto position = static_cast<std::uint32_t>(d - first);
        const auto rec = record_u64(doc, d);
        std::optional<FormatError> problem;
        if (!rec) {
            problem = FormatError::damaged("table record past the last record");
        } else if (rec->size() < 20) {
            problem = FormatError::truncated("04 02 table");
        } else if (!starts_with(*rec, 0x04, 0x02)) {
            problem = FormatError::damaged("not a 04 02 record");
        } else if (*u32_at(*rec, 12) < prev) {
            // First keys may not decrease from record to record; equal keys pass.
            problem = FormatError::damaged("04 02 first keys out of order");
        }
        if (problem) {
            run.problems.emplace_back(position, *problem);
            // A record with a problem repeats the previous first key, so first_keys stays
            // non-decreasing for open_table's binary searches.
            run.first_keys.push_back(prev);
        } else {
            run.first_keys.push_back(*u32_at(*rec, 12));
        }
    }
    // A run reaching past the document gets one extra position that holds a truncation problem, so
    // open_table reports it when a range needs records beyond the end.
    if (wanted_end > doc.record_count) {
        const std::uint32_t prev = run.first_keys.empty() ? 0 : run.first_keys.back();
        run.problems.emplace_back(static_cast<std::uint32_t>(run.first_keys.size()),
                                  FormatError::truncated("04 02 run past the last record"));
        run.first_keys.push_back(prev);
    }
    // Parses are kept only when a budget is given; without one, open_table parses into its own
    // storage on each call.
    if (budget && !run.first_keys.empty()) {
        run.parsed = std::make_unique<ParsedRecords>(run.first_keys.size(), std::move(budget));
    }
    return run;
}

Result<SectionTable> open_table(const TableRun& run, const doc::Document& doc, std::uint32_t lo, std::uint32_t hi) {
    SectionTable table;
    // An empty range, or a run without records, gives no rows.
    if (lo >= hi || run.first_keys.empty()) return table;
    const auto& keys = run.first_keys;
    // f is the last record whose first key is at most lo, or 0 when there is none.
    const std::size_t at_most_lo = static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.end(), lo) - keys.begin());
    std::size_t f = at_most_lo == 0 ? 0 : at_most_lo - 1;
    // A record with a problem carries only a copied key, so f moves back to the first record
    // holding that key. Example: keys 0, 50, 50 (problem), 80 with lo 60 give f = 2, then f = 1.
    if (problem_at(run, static_cast<std::uint32_t>(f))) {
        f = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), keys[f]) - keys.begin());
    }
    // h is the first record whose first key is at least hi; records from h on start at or past hi
    // and add no rows.
    const std::size_t h = std::max(f, static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), hi) - keys.begin()));

    // The records to read, with their rows below hi.
    struct Visited {
        const TableRecord* record;
        std::uint32_t number;
        std::size_t below_hi;
    };
    std::vector<Visited> visited;
    // own is sized once and never grown, so references into it returned by get stay valid while
    // visited points at them.
    std::vector<std::optional<Result<TableRecord>>> own(h - f);  // parses not kept by the run
    std::uint64_t covered = 0;  // largest last key read + 1; u64 so key 0xFFFFFFFF still covers
    std::size_t at_most_lo_rows = 0, rows = 0;
    for (std::size_t p = f; p < h; ++p) {
        if (const FormatError* problem = problem_at(run, static_cast<std::uint32_t>(p))) {
            // A bad record met after some records have been read is ignored when those rows
            // already reach hi; otherwise the range fails with that problem. Example: with hi 70
            // and a last key read of 75, covered is 76, so a later bad record is passed over.
            if (!visited.empty() && covered >= hi) break;
            return *problem;
        }
        const std::uint64_t number = std::uint64_t(run.first_record) + p;
        const auto rec = record_u64(doc, number);
        if (!rec) return FormatError::damaged("table record past the last record");
        auto& mine = own[p - f];
        // Kept parses come from the run's cache; without a cache, each call parses anew into own.
        const Result<TableRecord>& parsed =
            run.parsed ? run.parsed->get(p, *rec, mine) : mine.emplace(read_table_record(*rec));
        if (!parsed) return parsed.error();
        covered = std::max<std::uint64_t>(covered, std::uint64_t(parsed->keys.back()) + 1);
        const auto& keys = parsed->keys;  // strictly increasing within a record
        // below counts the rows under hi, and at_most_lo_rows adds the rows at or under lo.
        const auto below = static_cast<std::size_t>(std::lower_bound(keys.begin(), keys.end(), hi) - keys.begin());
        at_most_lo_rows +=
            static_cast<std::size_t>(std::upper_bound(keys.begin(), keys.begin() + below, lo) - keys.begin());
        rows += below;
        visited.push_back({&*parsed, static_cast<std::uint32_t>(number), below});
    }
    // The row that holds lo and those after it. Rows of different records need
    // not be in order in a crafted file: the rows at or below lo are counted over
    // all records, and as many less one are skipped from the front.
    std::size_t skip = at_most_lo_rows > 1 ? at_most_lo_rows - 1 : 0;
    // Example: one record with keys 10, 20, 30, 40, lo 25 and hi 35 gives below 3 and two keys at
    // most lo, so skip is 1 and the rows are 20 and 30. skip never exceeds rows, so the reserve
    // cannot wrap.
    table.rows.reserve(rows - skip);
    for (const Visited& v : visited) {
        const TableRecord& r = *v.record;
        // skip is spent across the records in the order they were visited.
        const std::size_t from = std::min(skip, v.below_hi);
        skip -= from;
        for (std::size_t i = from; i < v.below_hi; ++i) {
            TableRow row;
            row.has_end = r.second ? 1 : 0;
            // Without a second column, end is hi and has_end is 0, so callers can tell whether end
            // came from the table.
            row.end = r.second ? (*r.second)[i] : hi;
            row.key = r.keys[i];
            row.value = r.values[i];
            row.record = v.number;
            // index is the row's position within its record.
            row.index = static_cast<std::uint16_t>(i);
            table.rows.push_back(row);
        }
    }
    return table;
}

const SectionDirectory& read_section_directory(const doc::Document& doc) {
    // The directory is built on first use and cached on the document; the builder returns a
    // directory on every path, never an error.
    return doc.section_directory.get([&]() -> Result<SectionDirectory> { return build_directory(doc); }).value();
}

Result<SectionTable> section_table(const doc::Document& doc, std::uint32_t section, std::uint32_t lo,
                                   std::uint32_t hi) {
    if (section >= doc::kSectionCount) return FormatError::damaged("section number past the last section");
    const auto& entry = read_section_directory(doc).sections[section];
    // A section marked unsupported or otherwise failed returns that same error on every call.
    if (!entry) return entry.error();
    return open_table(*entry, doc, lo, hi);
}

const std::optional<Result<GroupRecord>>& first_group_record(const doc::Document& doc) {
    return read_section_directory(doc).first_group;
}

Result<SectionTable> group_table(const doc::Document& doc, WhichGroupRecord which, std::uint32_t group,
                                 std::uint32_t lo, std::uint32_t hi) {
    const auto& dir = read_section_directory(doc);
    const auto& slot = which == WhichGroupRecord::First ? dir.first_group : dir.second_group;
    // No slot means record 0 named no such record; a slot holding an error means the record failed
    // to parse.
    if (!slot) return FormatError::unsupported("document without this 04 03 record");
    if (!*slot) return slot->error();
    const GroupRecord& g = slot->value();
    if (group >= g.runs.size()) return FormatError::unsupported("group number past the last group");
    const auto& run = g.runs[group];
    if (!run) return run.error();
    return open_table(*run, doc, lo, hi);
}

}  // namespace qr::read::tables

namespace qr::read::page {

const Result<std::vector<std::uint32_t>>& page_starts(const doc::Document& doc) {
    return doc.page_starts.get([&]() -> Result<std::vector<std::uint32_t>> {
        // The keys of section 1's rows over the whole text are the page starts.
        auto table = tables::section_table(doc, 1, 0, 0xFFFFFFFFu);
        if (!table) return table.error();
        std::vector<std::uint32_t> starts;
        starts.reserve(table->rows.size());
        for (const auto& row : table->rows) starts.push_back(row.key);
        // A document without rows has one page, starting at 0.
        if (starts.empty()) starts.push_back(0);
        // adjacent_find with greater_equal finds the first pair that does not strictly increase,
        // so duplicate starts are refused too.
        const bool increasing = std::adjacent_find(starts.begin(), starts.end(), std::greater_equal<>()) == starts.end();
        if (!increasing || starts.back() > doc.text_length) {
            return FormatError::damaged("section-1 page starts out of order or past the text");
        }
        return starts;
    });
}

}  // namespace qr::read::page

namespace qr::read::doc {

std::optional<std::pair<std::uint32_t, std::uint32_t>> Document::page_range(std::uint32_t page) const {
    const auto& starts = page::page_starts(*this);
    if (!starts || page >= starts->size()) return std::nullopt;
    // The last page ends at text_length.
    const std::uint32_t end = page + 1 < starts->size() ? (*starts)[page + 1] : text_length;
    return std::pair{(*starts)[page], end};
}

std::uint32_t Document::page_of_offset(std::uint32_t offset) const {
    const auto& starts = page::page_starts(*this);
    // Without valid starts, or with a single page, every offset is on page 0.
    if (!starts || starts->size() <= 1) return 0;
    // Finds the index of the last start at or below offset. Example: starts 0, 100, 250 with
    // offset 120 give page 1.
    const auto at_most = std::upper_bound(starts->begin(), starts->end(), offset) - starts->begin();
    return at_most == 0 ? 0 : static_cast<std::uint32_t>(at_most - 1);
}

}  // namespace qr::read::doc

// Class records (sections 11-13) and the table instances listed by the property directory.
#include <algorithm>

#include "read/cells.h"

namespace qr::read::cells {
namespace {

// Flag bits of a number list: kSingle selects one repeated value, kList an explicit list, and
// neither a list of runs. kWide makes list and run numbers two bytes, while a single value is
// always two bytes.
constexpr std::uint8_t kSingle = 0x02, kList = 0x04, kWide = 0x08;

bool starts_with(ByteSpan b, std::uint8_t x, std::uint8_t y) { return b.size() >= 2 && b[0] == x && b[1] == y; }

// Reads a number list of `count` items at `pos` in the encoding of flag bits 1-3;
// nothing when the bytes run out.
std::optional<NumberList> read_number_list(ByteSpan b, std::size_t& pos, std::uint8_t flags, std::uint64_t count) {
    NumberList out;
    const std::size_t w = (flags & kWide) ? 2 : 1;
    auto number = [&](std::size_t at) -> std::uint16_t { return w == 2 ? *u16_at(b, at) : b[at]; };
    const std::size_t left = b.size() - pos;
    // kSingle takes precedence over kList when both bits are set.
    if (flags & kSingle) {
        out.encoding = NumberList::Encoding::Single;
        if (left < 2) return std::nullopt;
        out.single = *u16_at(b, pos);
        out.single_count = count;
        pos += 2;
    } else if (flags & kList) {
        out.encoding = NumberList::Encoding::List;
        // Dividing the bytes left, rather than multiplying the 64-bit count by w, keeps this check
        // from overflowing.
        if (left / w < count) return std::nullopt;
        out.list.reserve(static_cast<std::size_t>(count));  // bounded: the items lie in the entry
        for (std::size_t i = 0; i < count; ++i) out.list.push_back(number(pos + i * w));
        pos += static_cast<std::size_t>(count) * w;
        // The pad after an odd list of bytes may be missing at the entry's end.
        if (w == 1 && (count & 1) && pos < b.size()) ++pos;
    } else {
        out.encoding = NumberList::Encoding::Runs;
        if (left < 2) return std::nullopt;
        // A run list starts with a two-byte run count, followed by that many pairs of w-byte
        // numbers; for w = 2 and three runs that is 2 + 12 bytes.
        const std::size_t k = *u16_at(b, pos);
        pos += 2;
        if ((b.size() - pos) / (2 * w) < k) return std::nullopt;
        out.runs.reserve(k);
        for (std::size_t i = 0; i < k; ++i) {
            out.runs.push_back({number(pos), number(pos + w)});
            pos += 2 * w;
        }
    }
    return out;
}

// Appends the entries of class c, whose records form section 11 + c, to entries. At the first bad
// record it logs a problem and skips the rest of the section, so entries keeps only what was read
// before it.
void read_class_records(const doc::Document& doc, int c, Classes& out,
                        std::vector<ByteSpan>& entries) {
    const doc::SectionRange s = doc.sections[11 + static_cast<std::size_t>(c)];
    const std::uint32_t end = std::uint32_t(s.first) + s.count;
    for (std::uint32_t r = s.first; r < end; ++r) {
        auto fail = [&](FormatError err) {
            out.problems.push_back({ClassStage::Record, static_cast<std::uint8_t>(c), r, err});
        };
        const auto rec = doc.record(r);
        if (!rec) return fail(FormatError::damaged("class record past the last record"));
        const ByteSpan b = *rec;
        // A record that starts with 04 07 carries no entries and is passed over.
        if (starts_with(b, 0x04, 0x07)) continue;
        const FormatError short_record = FormatError::truncated("04 08 class entries");
        if (b.size() < 10) return fail(short_record);
        if (!starts_with(b, 0x04, 0x08) || b[4] != 6) return fail(FormatError::damaged("not a 04 08 record"));
        // This record holds entries first to past - 1. Its offset table starts at byte 10 with n +
        // 1 two-byte offsets, and entry data begins after it at 12 + 2n. With first 5 and past 7,
        // the offsets sit at 10, 12 and 14 and the data starts at 16.
        const std::uint16_t first = *u16_at(b, 6), past = *u16_at(b, 8);
        if (past < first) return fail(FormatError::damaged("04 08 end before its first entry"));
        const std::size_t n = std::size_t(past) - first;
        const std::size_t base = 12 + 2 * n;
        if (b.size() < base) return fail(short_record);
        // Every offset is checked before any entry is taken, so a damaged record adds nothing.
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t from = *u16_at(b, 10 + 2 * j), to = *u16_at(b, 12 + 2 * j);
            if (to < from) return fail(FormatError::damaged("04 08 entry offsets decreasing"));
            if (base + to > b.size()) return fail(short_record);
        }
        // Each record must continue the numbering where the previous ones stopped, which keeps
        // entry i of the class at index i.
        if (first != entries.size()) return fail(FormatError::damaged("04 08 lots out of order"));
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t from = *u16_at(b, 10 + 2 * j), to = *u16_at(b, 12 + 2 * j);
            entries.push_back(b.subspan(base + from, to - from));
        }
    }
}

// Reads the table-instance records named by the property directory into out.instances, logging a
// problem and stopping at the first bad record.
void read_instances(const doc::Document& doc, Classes& out) {
    const auto& props = props::read_properties(doc);
    if (!props) {
        out.problems.push_back({ClassStage::Record, kInstanceTable, doc.property_directory, props.error()});
        return;
    }
    const props::DirectoryEntry* e = props->find(props::kTableInstancesKind);
    if (e == nullptr || e->record_count == 0) return;
    if (e->widths != std::vector<std::uint8_t>{6, 6}) {
        out.problems.push_back({ClassStage::Record, kInstanceTable, e->first_record,
                                FormatError::unsupported("04 06 field widths of the table instances")});
        return;
    }
    const std::uint32_t end = std::uint32_t(e->first_record) + e->record_count;
    for (std::uint32_t r = e->first_record; r < end; ++r) {
        auto fail = [&](FormatError err) { out.problems.push_back({ClassStage::Record, kInstanceTable, r, err}); };
        const auto rec = doc.record(r);
        if (!rec) return fail(FormatError::damaged("04 05 past the last record"));
        const ByteSpan b = *rec;
        const FormatError short_record = FormatError::truncated("04 05 table instances");
        // At least 12 bytes are needed to cover the header through the two-byte column offset at
        // byte 10.
        if (b.size() <= 11) return fail(short_record);
        if (!starts_with(b, 0x04, 0x05) || b[4] != 6) return fail(FormatError::damaged("not a 04 05 record"));
        if (b[5] != 1) return fail(FormatError::unsupported("04 05 of another type than table instances"));
        const std::uint16_t first = *u16_at(b, 6), last = *u16_at(b, 8);
        if (last < first) return fail(FormatError::damaged("04 05 last instance before the first"));
        // first and last are inclusive, so first 4 and last 6 give three 6-byte items, starting at
        // byte 12.
        const std::size_t n = std::size_t(last) - first + 1;
        if ((b.size() - 12) / 6 < n) return fail(short_record);
        std::size_t present = 0;
        // Bit 0x10 of an item's flag byte means the item owns a 6-byte extra in the column at 12
        // plus the offset stored at byte 10. The extras are counted here so their fit can be
        // checked.
        for (std::size_t i = 0; i < n; ++i) present += (b[12 + 6 * i] >> 4) & 1;
        const std::size_t column = 12 + std::size_t(*u16_at(b, 10));
        if (column > b.size() || (b.size() - column) / 6 < present) return fail(short_record);
        if (first != out.instances.size()) return fail(FormatError::damaged("04 05 records out of order"));
        std::size_t taken = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t m = 12 + 6 * i;
            std::array<std::uint8_t, 6> a{};
            // Extras are taken in item order, so the k-th flagged item reads the k-th extra; an
            // unflagged item leaves caption and the index's high byte at 0. With flags set on
            // items 0 and 2, item 2 reads its extra at column + 6.
            if (b[m] & 0x10) {
                std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(column + 6 * taken), 6, a.begin());
                ++taken;
            }
            TableInstance t;
            // The low byte of the class-0 index is in the item, and its high byte is byte 1 of the
            // extra.
            t.class0_index = static_cast<std::uint16_t>(b[m + 1] | (std::uint32_t(a[1]) << 8));
            t.layout_record = *u16_at(b, m + 2);
            t.layout_offset = *u16_at(b, m + 4);
            // Bit 0x10 is removed from the stored flags because it only marks the extra.
            t.instance_flags = static_cast<std::uint8_t>(b[m] & ~0x10u);
            t.caption = a[0];
            out.instances.push_back(t);
        }
    }
}

}  // namespace

// Each call yields the next number, or nothing at the end. The position is kept in at_ and, for
// runs, in used_in_run_.
std::optional<std::uint16_t> NumberCursor::next() {
    const NumberList& l = *list_;
    switch (l.encoding) {
        case NumberList::Encoding::Single:
            if (at_ >= l.single_count) return std::nullopt;
            ++at_;
            return l.single;
        case NumberList::Encoding::List:
            if (at_ >= l.list.size()) return std::nullopt;
            return l.list[at_++];
        case NumberList::Encoding::Runs:
            // A run yields its value count times; a run with count 0 is skipped by moving on to
            // the next.
            while (at_ < l.runs.size()) {
                if (used_in_run_ < l.runs[at_].count) {
                    ++used_in_run_;
                    return l.runs[at_].value;
                }
                ++at_;
                used_in_run_ = 0;
            }
            return std::nullopt;
    }
    return std::nullopt;
}

// Decodes a class-0 entry: head byte 14 with a 14-byte fixed part, or 22 bytes when bit 0 of the
// flags is set. The group number list follows, with t.groups items encoded by the same flags.
Result<TableEntry> decode_table_entry(ByteSpan b) {
    const FormatError short_entry = FormatError::truncated("class-0 table entry");
    if (b.size() < 14) return short_entry;
    if (b[0] != 14) return FormatError::damaged("class-0 entry head");
    TableEntry t;
    t.table_flags = b[1];
    const bool wide = (t.table_flags & 1) != 0;
    if (wide && b.size() < 22) return short_entry;
    t.frame = b[2];
    t.border_width = b[3];
    t.table_byte = b[4];
    // In the wide form, the high part of each field sits after the narrow part: format's high byte
    // at 15 and the high halves of rows, groups and cells at 16, 18 and 20. For example, rows
    // 0x0010 at 8 with 0x0001 at 16 gives 0x10010.
    t.format = static_cast<std::uint16_t>(b[5] | (wide ? std::uint32_t(b[15]) << 8 : 0u));
    t.columns = *u16_at(b, 6);
    auto wide32 = [&](std::size_t lo, std::size_t hi) {
        return std::uint32_t(*u16_at(b, lo)) | (wide ? std::uint32_t(*u16_at(b, hi)) << 16 : 0u);
    };
    t.rows = wide32(8, 16);
    t.groups = wide32(10, 18);
    t.cells = wide32(12, 20);
    std::size_t pos = wide ? 22 : 14;
    auto groups = read_number_list(b, pos, t.table_flags, t.groups);
    if (!groups) return short_entry;
    t.group_list = std::move(*groups);
    return t;
}

// Decodes a class-1 entry with head byte 4. The cell and row counts are one byte each and gain
// high bytes at 4 and 5 when flag bit 0 is set; a format list of cell_count numbers follows.
Result<RowGroup> decode_row_group(ByteSpan b) {
    const FormatError short_entry = FormatError::truncated("class-1 row-group entry");
    if (b.size() < 4) return short_entry;
    RowGroup g;
    g.group_flags = b[1];
    const bool wide = (g.group_flags & 1) != 0;
    if (wide && b.size() < 6) return short_entry;
    if (b[0] != 4) return FormatError::damaged("class-1 entry head");
    g.cell_count = static_cast<std::uint16_t>(b[2] | (wide ? std::uint32_t(b[4]) << 8 : 0u));
    g.row_count = static_cast<std::uint16_t>(b[3] | (wide ? std::uint32_t(b[5]) << 8 : 0u));
    std::size_t pos = wide ? 6 : 4;
    auto formats = read_number_list(b, pos, g.group_flags, g.cell_count);
    if (!formats) return short_entry;
    g.formats = std::move(*formats);
    // With bit 0x10 clear, cell_count spans of four numbers follow. Each number is two bytes when
    // bit 0x20 is set and one byte otherwise; with 0x10 set, spans keeps its default.
    if ((g.group_flags & 0x10) == 0) {
        const std::size_t w = (g.group_flags & 0x20) ? 2 : 1;
        // The check uses division; for example, w = 2 needs 8 bytes per cell.
        if ((b.size() - pos) / (4 * w) < g.cell_count) return short_entry;
        auto number = [&](std::size_t at) -> std::uint16_t { return w == 2 ? *u16_at(b, at) : b[at]; };
        std::vector<CellSpan> spans;
        spans.reserve(g.cell_count);
        for (std::size_t k = 0; k < g.cell_count; ++k, pos += 4 * w) {
            spans.push_back({number(pos), number(pos + w), number(pos + 2 * w), number(pos + 3 * w)});
        }
        g.spans = std::move(spans);
    }
    return g;
}

// Reads classes 0-2 in order, decodes each entry, and then adds the table instances. A failed
// entry still gets a placeholder marked invalid, so index i of tables, row_groups and page_states
// always matches entry i. Each problem names the class and the entry index.
Classes build_classes(const doc::Document& doc) {
    Classes out;
    std::array<std::vector<ByteSpan>, 3> entries;
    for (int c = 0; c < 3; ++c) read_class_records(doc, c, out, entries[static_cast<std::size_t>(c)]);

    out.tables.reserve(entries[0].size());
    for (std::size_t i = 0; i < entries[0].size(); ++i) {
        auto t = decode_table_entry(entries[0][i]);
        if (t) {
            out.tables.push_back(std::move(t).value());
        } else {
            out.problems.push_back({ClassStage::Entry, 0, static_cast<std::uint32_t>(i), t.error()});
            TableEntry bad;
            bad.valid = false;
            out.tables.push_back(std::move(bad));
        }
    }
    out.row_groups.reserve(entries[1].size());
    for (std::size_t i = 0; i < entries[1].size(); ++i) {
        auto g = decode_row_group(entries[1][i]);
        if (g) {
            out.row_groups.push_back(std::move(g).value());
        } else {
            out.problems.push_back({ClassStage::Entry, 1, static_cast<std::uint32_t>(i), g.error()});
            RowGroup bad;
            bad.valid = false;
            out.row_groups.push_back(std::move(bad));
        }
    }
    out.page_states.reserve(entries[2].size());
    for (std::size_t i = 0; i < entries[2].size(); ++i) {
        const ByteSpan e = entries[2][i];
        if (e.size() >= 2) {
            // A page state keeps only the entry's second byte; a shorter entry is stored as not
            // present, with a problem logged.
            out.page_states.push_back({true, e[1]});
        } else {
            out.page_states.push_back({false, 0});
            out.problems.push_back({ClassStage::Entry, 2, static_cast<std::uint32_t>(i),
                                    FormatError::truncated("class-2 page state")});
        }
    }
    read_instances(doc, out);
    return out;
}

// build_classes returns no error, since its problems are kept inside Classes, so the result of
// doc.classes.get is read with value().
const Classes& read_classes(const doc::Document& doc) {
    return doc.classes.get([&]() -> Result<Classes> { return build_classes(doc); }).value();
}

}  // namespace qr::read::cells

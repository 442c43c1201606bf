/*
 * Turns the starts and ends of table elements into linked records in the converter's table stream
 * and keeps the current table, row, cell, rules and padding in the walk state. Table and row
 * records are loaded into the converter's table and row slots by offset, edited there and marked
 * dirty. Column, row-group and spanned-cell records are edited directly in the stream through
 * stream_record. table_start pushes the enclosing table's walk state and table_end pops it, so a
 * nested table gives its parent back its row, cell, rules and padding. Cells act only inside a
 * started row, and a rowspan either copies the cell into the following rows or has the converter
 * add rows past the last one.
 */
#include "conv/tables.h"

#include "conv/handler_call.h"
#include "css/lex.h"
#include "dom/attribute_length.h"
#include "dom/names.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace conv::tables {

namespace {

namespace cb = css::builder;
namespace cf = cb::cell_format;
using cb::kNone;
using css::lex::attribute_keyword;

// Column record: next offset at 0, format at 4, a 16-bit count at 8 that a colgroup raises once
// for each col inside it, and the 16-bit span at 10.
constexpr std::uint32_t kColumnBytes = 12;
// Row-group record: next offset at 0, format at 4, a kind byte at 10 (1 thead, 2 tfoot, 0
// otherwise), and a 16-bit row count at 12 that stops growing at kNoGap.
constexpr std::uint32_t kRowGroupBytes = 16;
// A fresh row's Gap and the starting column budget; it also caps a col span, so no span or budget
// exceeds 0xFFFE.
constexpr std::uint16_t kNoGap = 0xFFFE;
// Set in the page flags by every table start.
constexpr std::uint32_t kPageHasTable = 0x02;
constexpr std::uint32_t kPaddingGiven = 0x08;  // of the table flags

// Table record fields.
namespace t {
// Offsets in the table slot: Spacing, Rules, Border and Caption are single bytes; Level, Columns,
// Declared, LeastInner and GreatestInner are 16-bit; the rest are 32-bit offsets or counts.
constexpr std::size_t Next = 0, Enclosing = 4, Format = 8, Spacing = 12, Rules = 13, Border = 14, Caption = 15,
                      Start = 16, End = 20, CaptionStart = 24, CaptionEnd = 28, Level = 32, Columns = 34, Rows = 36,
                      FirstRow = 40, CurrentRow = 44, Waiting = 48, LastAhead = 52, Declared = 56, FirstColumn = 60,
                      FirstGroup = 64, LastGroup = 68, LeastInner = 72, GreatestInner = 74;
}
// Row record fields.
namespace r {
// Offsets in the row slot: Extent and Gap are 16-bit; GapCell is the cell after which the next
// cell goes, kNone meaning the row's start; Start is a page text position.
constexpr std::size_t Next = 0, Format = 4, FirstCell = 8, Extent = 12, Gap = 14, GapCell = 16, Start = 20;
}
// Cell record fields.
namespace c {
// Offsets in a cell record: Flags 1 marks a copy of a spanning cell, whose Start holds the
// original cell's record offset instead of a text position.
constexpr std::size_t Next = 0, Format = 4, Flags = 8, Column = 10, Span = 12, RowSpan = 14, Start = 16;
}

// Reads and writes go through memcpy, so offsets need no alignment and values keep the host's byte
// order.
template <class B>
std::uint32_t get32(const B& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
template <class B>
std::uint16_t get16(const B& b, std::size_t at) {
    std::uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
// Takes its buffer by forwarding reference so the span that stream_record returns can be written
// through as a temporary.
template <class B>
void put32(B&& b, std::size_t at, std::uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
template <class B>
void put16(B&& b, std::size_t at, std::uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}

void mark(cb::Converter& conv, cb::Slot s) { conv.slot_dirty |= static_cast<std::uint32_t>(s); }

// A slot operation's status as the handler's failure.
Result<void> slot_status(std::uint32_t s) {
    // Zero is success, a slot-write status passes through unchanged, and any other non-zero status
    // becomes a generic converter failure.
    if (s == 0) return {};
    if (s == cb::STATUS_SLOT_WRITE) return Failure::status(s);
    return from_converter_status(-1);
}

Result<void> load_table(cb::Converter& conv, std::uint32_t at) { return slot_status(conv.load_table_slot(at)); }
Result<void> load_row(cb::Converter& conv, std::uint32_t at) { return slot_status(conv.load_row_slot(at)); }

Result<void> write_back(cb::Converter& conv) {
    // The three slots are written in this order and the first failure stops the rest; every
    // failure is reported as a slot-write status.
    if (conv.write_slot24() != 0 || conv.write_slot16() != 0 || conv.write_slot76() != 0)
        return Failure::status(cb::STATUS_SLOT_WRITE);
    return {};
}

// `size` zero bytes at the table stream's end: their offset.
std::uint32_t reserve(cb::Converter& conv, std::uint32_t size) {
    // The stream only grows, and is charged to the budget, when the new end passes its current
    // size. Example: end 100, size 16, stream 100 bytes long: 16 bytes are charged and added, 100
    // is returned and the end becomes 116.
    const std::uint32_t at = conv.table_stream_end;
    const std::size_t end = std::size_t{at} + size;
    if (conv.table_stream.size() < end) {
        conv.budget().reserve(conv.table_stream, end - conv.table_stream.size());
        conv.table_stream.resize(end);
    }
    conv.table_stream_end = static_cast<std::uint32_t>(end);
    return at;
}

// A record of the stream outside the slots; none when it does not lie in it.
std::span<std::uint8_t> stream_record(cb::Converter& conv, std::uint32_t at, std::uint32_t size) {
    // The signed cast rejects any offset at or above 2^31, and a record that would run past the
    // stream's size is rejected too.
    if (static_cast<std::int32_t>(at) < 0 || std::size_t{at} + size > conv.table_stream.size()) return {};
    return {conv.table_stream.data() + at, size};
}

// The page text length is the position that tables, captions, rows and cells record as their start
// or end.
std::uint32_t text_length(const cb::Converter& conv) { return static_cast<std::uint32_t>(conv.page_text.size()); }

Result<void> line_feed(cb::Converter& conv) {
    const auto r = conv.append_line_feed();
    if (!r) return from_converter_status(r.error());
    return {};
}

// The presence mask is 24 bits in three bytes; set_presence writes only those three, so the byte
// after them is never changed here.
std::uint32_t presence_of(const cb::CellFormat& f) { return get32(f, cf::Presence) & 0xFFFFFF; }
void set_presence(cb::CellFormat& f, std::uint32_t p) {
    f[cf::Presence] = static_cast<std::uint8_t>(p);
    f[cf::Presence + 1] = static_cast<std::uint8_t>(p >> 8);
    f[cf::Presence + 2] = static_cast<std::uint8_t>(p >> 16);
}

// has_border_side tests these four presence bits; callers add a default table border only while
// none of them is set.
constexpr std::uint32_t kBorderSides = 0xF0000;

bool has_border_side(const cb::CellFormat& f) { return (presence_of(f) & kBorderSides) != 0; }

// A border of `width` in style 4 on the sides of `sides` (bit i: side i, top first).
void set_borders(cb::CellFormat& f, std::uint32_t sides, std::uint8_t width) {
    std::uint32_t p = presence_of(f);
    for (std::uint32_t side = 0; side < 4; ++side) {
        if (!(sides >> side & 1)) continue;
        f[cf::BorderWidths + side] = width;
        f[cf::BorderStyles + side] = 4;
        // Both the width and the style presence bits are set for each chosen side, and sides left
        // out of `sides` keep their values.
        p |= cb::presence::border_width(side) | cb::presence::border_style(side);
    }
    set_presence(f, p);
}

constexpr std::uint32_t kTop = 1, kRight = 2, kBottom = 4, kLeft = 8;

// Maps a frame keyword to side bits; "void" and unknown keywords give 0, so no border is drawn.
std::uint32_t frame_sides(std::uint32_t frame) {
    switch (frame) {
    case attribute_keyword("above"): return kTop;
    case attribute_keyword("below"): return kBottom;
    case attribute_keyword("lhs"): return kLeft;
    case attribute_keyword("rhs"): return kRight;
    case attribute_keyword("hsides"): return kTop | kBottom;
    case attribute_keyword("vsides"): return kLeft | kRight;
    case attribute_keyword("border"):
    case attribute_keyword("box"): return kTop | kRight | kBottom | kLeft;
    default: return 0;
    }
}

// The code stored in the table record's Rules byte; "none" and unknown keywords give 0.
std::uint8_t rules_code(std::uint32_t rules) {
    switch (rules) {
    case attribute_keyword("all"): return 1;
    case attribute_keyword("groups"): return 2;
    case attribute_keyword("rows"): return 3;
    case attribute_keyword("cols"): return 4;
    default: return 0;
    }
}

// A cellpadding or cellspacing: a number or percentage up to 127; none for an
// empty value; a length with a unit refuses the page.
Result<std::optional<std::uint32_t>> table_length(std::string_view value) {
    auto l = dom::parse_length(value, true);
    if (!l) return from_html(l.error());
    // A missing value or a relative length gives none; otherwise the value is clamped, so 300
    // becomes 127.
    if (!*l || (*l)->relative) return std::optional<std::uint32_t>{};
    return std::optional<std::uint32_t>{std::min<std::uint32_t>((*l)->value, 127)};
}

// ---- table ----

Result<void> table_start(dom::WalkState& s, cb::Converter& conv, const dom::Element& e) {
    // The enclosing table's walk state is saved before it is overwritten; table_end restores it
    // when this table closes.
    s.table_stack.push_back({s.table_flags, s.current_cell, s.table_rules, s.table_record, s.current_row,
                             s.padding_given, s.padding, s.row_text_start});
    std::optional<std::uint32_t> border, padding, spacing, frame, rules;
    for (const dom::DomAttribute& a : e.attributes) {
        // Only attributes with an empty name are read, and a repeated attribute overrides the
        // earlier one.
        if (!a.name.empty()) continue;
        switch (a.id) {
        case dom::attr::border:
            // A border with no readable integer counts as 1, and larger values stop at 255.
            border = std::min<std::uint32_t>(css::lex::parse_integer(a.value).value_or(1), 255);
            break;
        case dom::attr::cellpadding: {
            auto l = table_length(a.value);
            if (!l) return l.error();
            if (*l) padding = **l;
            break;
        }
        case dom::attr::cellspacing: {
            auto l = table_length(a.value);
            if (!l) return l.error();
            if (*l) spacing = **l;
            break;
        }
        // An unreadable token becomes 0, which matches no keyword, so it gives no frame sides and
        // rules code 0.
        case dom::attr::frame: frame = css::lex::squeeze_token(a.value).value_or(0); break;
        case dom::attr::rules: rules = css::lex::squeeze_token(a.value).value_or(0); break;
        default: break;
        }
    }
    // Without a border the frame is always void and rules default to none; with one, frame
    // defaults to border and rules to all.
    const std::uint32_t border_value = border.value_or(0);
    std::uint32_t frame_keyword = attribute_keyword("void");
    std::uint32_t rules_keyword = rules.value_or(attribute_keyword("none"));
    if (border_value != 0) {
        frame_keyword = frame.value_or(attribute_keyword("border"));
        rules_keyword = rules.value_or(attribute_keyword("all"));
    }
    // Three quarters of the border, rounded: border 1 gives 1, 2 gives 2, 4 gives (12+2)/4 = 3,
    // and the cap of 255 gives 191.
    const auto width = static_cast<std::uint8_t>((3 * border_value + 2) / 4);
    if (width != 0 && !has_border_side(s.cell)) set_borders(s.cell, frame_sides(frame_keyword), width);

    // The new table's walk state is set before the nesting check, so it is in place even when the
    // check fails.
    ++s.table_depth;
    s.table_flags = padding ? kPaddingGiven : 0;
    s.current_cell = kNone;
    s.table_rules = rules_keyword;
    s.current_row = kNone;
    s.padding_given = padding ? 1 : 0;
    s.padding = padding.value_or(0);
    if (conv.table_nesting > kMaxNesting) return Failure::status(kStatusTooDeep);

    // Every new table is chained after the last one opened, so the Next chain follows opening
    // order whatever the nesting.
    const std::uint32_t at = reserve(conv, cb::kTableRecordSize);
    ++conv.tables_opened;
    if (conv.last_table != kNone) {
        if (auto r = load_table(conv, conv.last_table); !r) return r;
        put32(conv.table_slot, t::Next, at);
        mark(conv, cb::Slot::Table);
    }
    if (auto r = load_table(conv, at); !r) return r;
    auto& rec = conv.table_slot;
    const std::uint32_t here = text_length(conv);
    // Zeroing first leaves Columns, Rows, Waiting, Declared and the caption range at 0.
    rec.fill(0);
    put32(rec, t::Next, kNone);
    put32(rec, t::Enclosing, conv.current_table);
    put32(rec, t::Format, conv.intern_cell_format(s.cell));
    rec[t::Spacing] = static_cast<std::uint8_t>(spacing.value_or(0));
    rec[t::Rules] = rules_code(rules_keyword);
    rec[t::Border] = width;
    put32(rec, t::Start, here);
    put32(rec, t::End, here);
    // Level is the nesting before this table counts, so an outermost table has level 0.
    put16(rec, t::Level, conv.table_nesting);
    for (std::size_t f : {t::FirstRow, t::CurrentRow, t::LastAhead, t::FirstColumn, t::FirstGroup, t::LastGroup})
        put32(rec, f, kNone);
    // An inner range equal to the table's own level means no inner table has closed yet; table_end
    // widens it.
    put16(rec, t::LeastInner, conv.table_nesting);
    put16(rec, t::GreatestInner, conv.table_nesting);
    mark(conv, cb::Slot::Table);
    ++conv.table_nesting;

    if (conv.write_slot24() != 0 || conv.write_slot16() != 0) return Failure::status(cb::STATUS_SLOT_WRITE);
    // Each table starts with the full column budget and no open colgroup.
    s.column_budget = kNoGap;
    s.column_group = kNone;
    conv.current_table = at;
    conv.last_table = at;
    if (conv.write_slot76() != 0) return Failure::status(cb::STATUS_SLOT_WRITE);
    // The table's text begins on a new line, after its Start was recorded.
    if (auto r = line_feed(conv); !r) return r;
    conv.page.flags |= kPageHasTable;
    s.table_record = at;
    return {};
}

Result<void> table_end(dom::WalkState& s, cb::Converter& conv) {
    // The walk depth drops before the converter's nesting is checked, so it falls even when no
    // converter table is open.
    --s.table_depth;
    if (conv.table_nesting == 0) return Failure::status(kStatusNoOpenTable);
    if (auto r = load_table(conv, s.table_record); !r) return r;
    // The inner range is read before the table slot is reloaded with the enclosing table.
    const std::uint16_t least = get16(conv.table_slot, t::LeastInner);
    const std::uint16_t greatest = get16(conv.table_slot, t::GreatestInner);
    // The closing line feed comes before End is recorded, so End counts it.
    if (auto r = line_feed(conv); !r) return r;
    --conv.table_nesting;
    put32(conv.table_slot, t::End, text_length(conv));
    mark(conv, cb::Slot::Table);
    if (auto r = write_back(conv); !r) return r;

    conv.current_table = get32(conv.table_slot, t::Enclosing);
    if (conv.current_table != kNone) {
        if (auto r = load_table(conv, conv.current_table); !r) return r;
        auto& outer = conv.table_slot;
        const std::uint16_t own = get16(outer, t::Level);
        // The outer table takes the closed table's range. Example: outer level 0 with a child at
        // level 1 and no deeper tables: outer LeastInner 0 equals its own level and becomes 1, and
        // GreatestInner 0 becomes 1.
        if (least < get16(outer, t::LeastInner) || get16(outer, t::LeastInner) == own) put16(outer, t::LeastInner, least);
        if (greatest > get16(outer, t::GreatestInner)) put16(outer, t::GreatestInner, greatest);
        mark(conv, cb::Slot::Table);
        if (conv.write_slot76() != 0) return Failure::status(cb::STATUS_SLOT_WRITE);
    }
    if (!s.table_stack.empty()) {
        const dom::TableState& o = s.table_stack.back();
        s.table_flags = o.flags;
        s.current_cell = o.current_cell;
        s.table_rules = o.rules;
        s.table_record = o.record;
        s.current_row = o.current_row;
        s.padding_given = o.padding_given;
        s.padding = o.padding;
        s.row_text_start = o.row_text_start;
        s.table_stack.pop_back();
    }
    // Inside an enclosing table, the text after the nested table is marked as cell text; at the
    // top level no table record stays current.
    if (s.table_depth > 0) s.flags |= dom::walk_flag::CellText;
    else s.table_record = kNone;
    return {};
}

// ---- caption, columns, row groups ----

Result<void> caption(dom::WalkState& s, cb::Converter& conv, const dom::Element& e, bool closing) {
    if (auto r = load_table(conv, s.table_record); !r) return r;
    auto& rec = conv.table_slot;
    if (!closing) {
        // The alignment byte keeps its earlier value when there is no align attribute or its
        // keyword is unknown.
        std::uint8_t align = rec[t::Caption];
        for (const dom::DomAttribute& a : e.attributes) {
            if (!a.name.empty() || a.id != dom::attr::align) continue;
            switch (css::lex::squeeze_token(a.value).value_or(0)) {
            case attribute_keyword("top"): align = 0; break;
            case attribute_keyword("bottom"): align = 1; break;
            case attribute_keyword("left"): align = 2; break;
            case attribute_keyword("right"): align = 3; break;
            default: break;
            }
        }
        rec[t::Caption] = align;
        put32(rec, t::CaptionStart, text_length(conv));
    }
    // At the opening both ends are the current position, so the range stays empty until the
    // closing sets CaptionEnd.
    put32(rec, t::CaptionEnd, text_length(conv));
    mark(conv, cb::Slot::Table);
    return {};
}

// Links a new column record after the table's last one.
Result<void> link_column(cb::Converter& conv, std::uint32_t at) {
    std::uint32_t last = get32(conv.table_slot, t::FirstColumn);
    if (last == kNone) {
        put32(conv.table_slot, t::FirstColumn, at);
        mark(conv, cb::Slot::Table);
        return {};
    }
    // The walk takes at most one step more than the stream has column records, so a chain that
    // loops fails instead of running forever.
    for (std::size_t left = conv.table_stream.size() / kColumnBytes + 1;; --left) {
        const auto col = stream_record(conv, last, kColumnBytes);
        if (col.empty() || left == 0) return from_converter_status(-1);
        const std::uint32_t next = get32(col, 0);
        if (next == kNone) {
            // The link is written into the stream, so the table slot stays unmarked when the chain
            // already had a column.
            put32(col, 0, at);
            return {};
        }
        last = next;
    }
}

Result<void> column_start(dom::WalkState& s, cb::Converter& conv, const dom::Element& e) {
    // A span that is missing, unparsable or below 1 stays 1; larger values stop at kNoGap.
    std::uint32_t span = 1;
    for (const dom::DomAttribute& a : e.attributes)
        if (a.name.empty() && a.id == dom::attr::span)
            if (const auto n = css::lex::parse_integer(a.value); n && *n >= 1) span = std::min<std::uint32_t>(*n, kNoGap);
    // With rules "groups", each col and colgroup gets one-wide left and right borders unless a
    // border side is already set.
    if (!has_border_side(s.cell) && s.table_rules == attribute_keyword("groups")) set_borders(s.cell, kLeft | kRight, 1);
    if (auto r = load_table(conv, s.table_record); !r) return r;
    const std::uint32_t at = reserve(conv, kColumnBytes);
    const std::uint32_t format = conv.intern_cell_format(s.cell);
    if (auto r = link_column(conv, at); !r) return r;
    const bool group = e.kind == dom::kind::colgroup;
    // A col outside any group is declared now. Example: budget 0xFFFE and span 3 raise Declared by
    // 3 and leave a budget of 0xFFFB.
    if (!group && s.column_group == kNone) {
        span = std::min(span, s.column_budget);
        put16(conv.table_slot, t::Declared, static_cast<std::uint16_t>(get16(conv.table_slot, t::Declared) + span));
        mark(conv, cb::Slot::Table);
        s.column_budget -= span;
    } else if (!group) {
        // A col inside a group is limited by the budget its group's earlier cols left, adds to the
        // group's total and raises the group's count; the declaring waits for close_column_group.
        span = std::min(span, s.column_budget - std::min(s.column_budget, s.column_group_total));
        s.column_group_total += span;
        if (const auto g = stream_record(conv, s.column_group, kColumnBytes); !g.empty())
            put16(g, 8, static_cast<std::uint16_t>(get16(g, 8) + 1));
    } else {
        // A colgroup becomes the open group with an empty total; its own span is only limited by
        // the budget here.
        span = std::min(span, s.column_budget);
        s.column_group = at;
        s.column_group_total = 0;
    }
    // The record was zeroed by reserve and linked above; its fields are filled last.
    const auto rec = stream_record(conv, at, kColumnBytes);
    put32(rec, 0, kNone);
    put32(rec, 4, format);
    put16(rec, 8, 0);
    put16(rec, 10, static_cast<std::uint16_t>(span));
    return {};
}

// The end of a colgroup: its span covers its columns, and the table declares them.
Result<void> close_column_group(dom::WalkState& s, cb::Converter& conv) {
    if (s.column_group == kNone) return {};
    const auto g = stream_record(conv, s.column_group, kColumnBytes);
    if (g.empty()) return from_converter_status(-1);
    // The group declares the larger of its own span and its cols' total: span 2 with three cols of
    // span 1 declares 3.
    const std::uint32_t span = std::max<std::uint32_t>(get16(g, 10), s.column_group_total);
    put16(g, 10, static_cast<std::uint16_t>(span));
    // The budget drops by its cols' total only, while Declared rises by the whole span.
    s.column_budget -= std::min(s.column_budget, s.column_group_total);
    if (auto r = load_table(conv, s.table_record); !r) return r;
    put16(conv.table_slot, t::Declared, static_cast<std::uint16_t>(get16(conv.table_slot, t::Declared) + span));
    mark(conv, cb::Slot::Table);
    s.column_group = kNone;
    return {};
}

Result<void> row_group_start(dom::WalkState& s, cb::Converter& conv, dom::ElementKind kind) {
    // With rules "groups", each row group gets one-wide top and bottom borders unless a border
    // side is already set.
    if (!has_border_side(s.cell) && s.table_rules == attribute_keyword("groups")) set_borders(s.cell, kTop | kBottom, 1);
    if (auto r = load_table(conv, s.table_record); !r) return r;
    const std::uint32_t at = reserve(conv, kRowGroupBytes);
    const auto rec = stream_record(conv, at, kRowGroupBytes);
    put32(rec, 0, kNone);
    put32(rec, 4, conv.intern_cell_format(s.cell));
    rec[10] = kind == dom::kind::thead ? 1 : kind == dom::kind::tfoot ? 2 : 0;
    const std::uint32_t last = get32(conv.table_slot, t::LastGroup);
    // Groups are chained through LastGroup; if the previous record lies outside the stream,
    // LastGroup still moves on but the link is not written.
    if (last == kNone) {
        put32(conv.table_slot, t::FirstGroup, at);
    } else if (const auto previous = stream_record(conv, last, kRowGroupBytes); !previous.empty()) {
        put32(previous, 0, at);
    }
    put32(conv.table_slot, t::LastGroup, at);
    mark(conv, cb::Slot::Table);
    return {};
}

// ---- rows ----

Result<void> row_start(dom::WalkState& s, cb::Converter& conv) {
    if (auto r = load_table(conv, s.table_record); !r) return r;
    auto& table = conv.table_slot;
    std::uint32_t row = kNone;
    bool fresh = true;
    // Three cases: the table's first row; a row already made ahead of the current one, counted by
    // Waiting, which is reused; or a new row linked after the current one.
    if (get32(table, t::FirstRow) == kNone) {
        row = reserve(conv, cb::kRowRecordSize);
        put32(table, t::FirstRow, row);
        put32(table, t::Rows, get32(table, t::Rows) + 1);
    } else {
        if (auto r = load_row(conv, get32(table, t::CurrentRow)); !r) return r;
        if (const std::uint32_t waiting = get32(table, t::Waiting); waiting > 0) {
            put32(table, t::Waiting, waiting - 1);
            // When the last row made ahead is taken, LastAhead goes back to kNone.
            if (waiting == 1) put32(table, t::LastAhead, kNone);
            row = get32(conv.row_slot, r::Next);
            fresh = false;
        } else {
            row = reserve(conv, cb::kRowRecordSize);
            put32(conv.row_slot, r::Next, row);
            mark(conv, cb::Slot::Row);
            put32(table, t::Rows, get32(table, t::Rows) + 1);
        }
    }
    mark(conv, cb::Slot::Table);
    if (auto r = load_row(conv, row); !r) return r;
    auto& rec = conv.row_slot;
    // A reused row keeps its cells, extent, gap and start; only a fresh row is initialized.
    if (fresh) {
        put32(rec, r::Next, kNone);
        put32(rec, r::FirstCell, kNone);
        put16(rec, r::Extent, 0);
        put16(rec, r::Gap, kNoGap);
        put32(rec, r::GapCell, kNone);
        put32(rec, r::Start, text_length(conv));
    }
    // The format is set for reused rows too, so it follows the tr element.
    put32(rec, r::Format, conv.intern_cell_format(s.cell));
    mark(conv, cb::Slot::Row);
    put32(table, t::CurrentRow, row);
    s.current_row = row;
    // row_end compares the text length with this to see whether the row wrote any text.
    s.row_text_start = text_length(conv);
    // The last row group counts its rows, stopping at kNoGap.
    if (const std::uint32_t group = get32(table, t::LastGroup); group != kNone)
        if (const auto g = stream_record(conv, group, kRowGroupBytes); !g.empty() && get16(g, 12) < kNoGap)
            put16(g, 12, static_cast<std::uint16_t>(get16(g, 12) + 1));
    return {};
}

Result<void> row_end(dom::WalkState& s, cb::Converter& conv) {
    if (s.current_row == kNone) return {};
    if (auto r = load_table(conv, s.table_record); !r) return r;
    if (auto r = load_row(conv, s.current_row); !r) return r;
    // The table's Columns becomes the widest extent of any ended row.
    if (get16(conv.row_slot, r::Extent) > get16(conv.table_slot, t::Columns)) {
        put16(conv.table_slot, t::Columns, get16(conv.row_slot, r::Extent));
        mark(conv, cb::Slot::Table);
    }
    // A marked row refuses the page before current_row is cleared.
    if (s.refused_rows.contains(s.current_row)) return refuse(kLabelTables, kTextLongSpanRow);
    // A row that wrote no text still gets a line feed.
    if (text_length(conv) == s.row_text_start)
        if (auto r = line_feed(conv); !r) return r;
    s.current_row = kNone;
    return {};
}

// ---- cells ----

// Whether the element's last attribute is a colspan or rowspan of an overlong first word.
bool long_span_word(const dom::Element& e) {
    if (e.attributes.empty()) return false;
    const dom::DomAttribute& a = e.attributes.back();
    return a.name.empty() && (a.id == dom::attr::colspan || a.id == dom::attr::rowspan) &&
           css::lex::first_word(a.value).size() > kLongSpanWord;
}

// Places the copy of a spanning cell into the row in the row slot, in column
// order; a cell already over one of its columns fails.
Result<void> place_copy(cb::Converter& conv, const cb::CellRecord& cell, std::uint32_t cell_at) {
    auto& row = conv.row_slot;
    const std::uint32_t column = get16(cell, c::Column);
    // `end` is exclusive: a copy at column 2 with span 2 covers columns 2 and 3.
    const std::uint32_t end = column + get16(cell, c::Span);
    put16(row, r::Extent, static_cast<std::uint16_t>(std::max<std::uint32_t>(get16(row, r::Extent), end)));
    std::uint32_t before = kNone;
    std::uint32_t next = get32(row, r::FirstCell);
    // Cells are kept in column order; the walk stops at the first cell starting at or past `end`.
    // Example: copy at 2, span 2: a cell at 1 with span 2 reaches 3 > 2 and fails; a cell at 0
    // with span 2 does not.
    for (std::size_t left = conv.table_stream.size() / cb::kCellRecordSize + 1; next != kNone; --left) {
        const auto x = stream_record(conv, next, cb::kCellRecordSize);
        if (x.empty() || left == 0) return from_converter_status(-1);
        const std::uint32_t start = get16(x, c::Column);
        if (start >= end) break;
        if (start + get16(x, c::Span) > column) return Failure::status(kStatusSpanMeetsCell);
        before = next;
        next = get32(x, c::Next);
    }
    const std::uint32_t at = reserve(conv, cb::kCellRecordSize);
    cb::CellRecord copy = cell;
    // The copy goes in before the first cell at or past its end, and after `before` when there is
    // one.
    put32(copy, c::Next, next);
    put16(copy, c::Flags, 1);
    put32(copy, c::Start, cell_at);
    if (conv.write_cell(at, copy) != 0) return from_converter_status(-1);
    if (before == kNone) put32(row, r::FirstCell, at);
    else put32(stream_record(conv, before, cb::kCellRecordSize), c::Next, at);
    mark(conv, cb::Slot::Row);
    // After the insert, find_row_gap is given the row's first cell, end 0 and no new cell; a
    // non-zero status fails.
    if (conv.find_row_gap(get32(row, r::FirstCell), 0, kNone) != 0) return from_converter_status(-1);
    return {};
}

Result<void> cell_start(dom::WalkState& s, cb::Converter& conv, const dom::Element& e) {
    // A cell outside a started row is ignored.
    if (s.current_row == kNone) return {};
    std::uint32_t colspan = 1, rowspan = 1;
    bool nowrap = false;
    for (const dom::DomAttribute& a : e.attributes) {
        if (!a.name.empty()) continue;
        if (a.id == dom::attr::colspan || a.id == dom::attr::rowspan) {
            const auto n = css::lex::parse_integer(a.value);
            // A zero or unparsable span stays 1; larger spans stop at kMaxSpan.
            if (n && *n != 0) (a.id == dom::attr::colspan ? colspan : rowspan) = std::min<std::uint32_t>(*n, kMaxSpan);
        } else if (a.id == dom::attr::nowrap) {
            nowrap = true;
        }
    }
    if (rowspan >= kFirstIgnoredRowSpan) rowspan = 1;
    // Without a cellpadding, padding is 1; only sides with no padding in the cell format are set,
    // and only the low byte of each two-byte side.
    const std::uint32_t padding = s.padding_given ? s.padding : 1;
    std::uint32_t presence = presence_of(s.cell);
    for (std::uint32_t side = 0; side < 4; ++side) {
        if (presence & cb::presence::padding(side)) continue;
        s.cell[cf::Paddings + 2 * side] = static_cast<std::uint8_t>(padding);
        presence |= cb::presence::padding(side);
    }
    set_presence(s.cell, presence);
    if (nowrap) s.cell[cf::NoWrap] |= 1;

    const std::uint32_t table_at = s.table_record;
    if (auto r = load_table(conv, table_at); !r) return r;
    if (auto r = load_row(conv, s.current_row); !r) return r;
    const std::uint32_t at = reserve(conv, cb::kCellRecordSize);
    const std::uint32_t format = conv.intern_cell_format(s.cell);
    auto& row = conv.row_slot;

    // A row without a GapCell takes the cell at column 0 before its old first cell; otherwise it
    // goes after GapCell, at that cell's column plus its span: column 1 with span 2 gives 3.
    std::uint32_t column = 0;
    std::uint32_t next = kNone;
    const std::uint32_t gap_cell = get32(row, r::GapCell);
    if (gap_cell == kNone) {
        next = get32(row, r::FirstCell);
        put32(row, r::FirstCell, at);
    } else {
        const auto g = stream_record(conv, gap_cell, cb::kCellRecordSize);
        if (g.empty()) return from_converter_status(-1);
        column = std::uint32_t{get16(g, c::Column)} + get16(g, c::Span);
        next = get32(g, c::Next);
        put32(g, c::Next, at);
    }
    // The colspan is clamped to the row's gap and kept at least 1: gap 2 and colspan 5 give 2.
    colspan = std::max<std::uint32_t>(1, std::min<std::uint32_t>(colspan, get16(row, r::Gap)));
    const std::uint32_t end = column + colspan;
    mark(conv, cb::Slot::Row);
    // The row is marked before find_row_gap, which receives the rest of the chain after the new
    // cell, the cell's end column and its offset.
    if (conv.find_row_gap(next, static_cast<std::uint16_t>(end), at) != 0) return from_converter_status(-1);
    put16(row, r::Extent, static_cast<std::uint16_t>(std::max<std::uint32_t>(get16(row, r::Extent), end)));

    // The cell is built whole in a local record, then written at its reserved offset.
    cb::CellRecord cell{};
    put32(cell, c::Next, next);
    put32(cell, c::Format, format);
    put16(cell, c::Column, static_cast<std::uint16_t>(column));
    put16(cell, c::Span, static_cast<std::uint16_t>(colspan));
    put16(cell, c::RowSpan, static_cast<std::uint16_t>(rowspan));
    put32(cell, c::Start, text_length(conv));
    if (conv.write_cell(at, cell) != 0) return from_converter_status(-1);

    // The later rows the cell spans hold copies of it; rows past the table's last are made now.
    std::uint32_t current = s.current_row;
    // Rows are walked from the current one. Example: rowspan 3 in the last row finds no following
    // row at i = 1, so 2 rows are added and the loop ends.
    for (std::uint32_t i = 1; i < rowspan; ++i) {
        if (auto r = load_row(conv, current); !r) return r;
        const std::uint32_t following = get32(conv.row_slot, r::Next);
        if (following == kNone) {
            cb::CellRecord copy = cell;
            put16(copy, c::Flags, 1);
            put32(copy, c::Start, at);
            // The added rows start at the stream's end; the marks below take each added row as a
            // row record followed by a cell record.
            const std::uint32_t first = conv.table_stream_end;
            const auto count = static_cast<std::uint16_t>(rowspan - i);
            // The table is reloaded before add_rows because the loop loaded rows into the row slot
            // in between.
            if (auto r = load_table(conv, table_at); !r) return r;
            const std::uint32_t status = conv.add_rows(table_at, copy, first, count, 0, 0);
            if (status != 0) return slot_status(status);
            // The marks grow with the rows: they count against the same budget.
            if (long_span_word(e))
                for (std::uint32_t k = 0; k < count; ++k) {
                    conv.budget().take_entry(sizeof(std::uint32_t));
                    s.refused_rows.insert(first + (cb::kRowRecordSize + cb::kCellRecordSize) * k);
                }
            break;
        }
        if (auto r = load_row(conv, following); !r) return r;
        if (auto r = place_copy(conv, cell, at); !r) return r;
        current = following;
    }
    // CellText is cleared here and set again by the next run of text flushed into the cell.
    s.current_cell = at;
    s.flags &= ~dom::walk_flag::CellText;
    return {};
}

void cell_end(dom::WalkState& s, cb::Converter& conv) {
    // Only the trailing space is trimmed and the current cell cleared; the cell record itself is
    // not changed at its end.
    conv.trim_trailing_space();
    s.current_cell = kNone;
}

}  // namespace

// A table start is handled at any depth, and a table end only while the walk is inside a table;
// other parts act only inside one. Closing col, thead, tbody, tfoot and unknown kinds do nothing.
Result<void> table_part(dom::WalkState& state, cb::Converter& converter, const dom::Element& element, bool closing) {
    namespace k = dom::kind;
    if (element.kind == k::table) {
        if (!closing) return table_start(state, converter, element);
        if (state.table_depth == 0) return {};
        return table_end(state, converter);
    }
    if (state.table_depth == 0) return {};
    switch (element.kind) {
    case k::caption: return caption(state, converter, element, closing);
    case k::col: return closing ? Result<void>{} : column_start(state, converter, element);
    case k::colgroup: return closing ? close_column_group(state, converter) : column_start(state, converter, element);
    case k::thead:
    case k::tbody:
    case k::tfoot: return closing ? Result<void>{} : row_group_start(state, converter, element.kind);
    case k::tr: return closing ? row_end(state, converter) : row_start(state, converter);
    case k::td:
    case k::th:
        if (closing) {
            cell_end(state, converter);
            return {};
        }
        return cell_start(state, converter, element);
    default: return {};
    }
}

}  // namespace conv::tables

/*
 * Turns each element's computed style record into the converter's paragraph style, character style
 * and table cell format while the DOM walk opens and closes elements. apply_computed_style finds
 * the node's stored 80-slot record, reads the generic font families from the list stream and
 * dispatches on the display code. Inline elements push a level holding only a character style;
 * blocks, list items and captions go through block_context; table parts first fill the walk's
 * pending cell in table_part_values and then open a block context. Closing ends preformatted runs,
 * stamps the end offset on a recorded block entry, settles pending entries and pops the level.
 * Lengths pass through fixed-point helpers with caps and are kept as signed (points, percent) byte
 * pairs, and WalkState carries the depths, flags and suppression bits between calls.
 */
#include "dom/apply_style.h"
#include "read/bytes.h"

#include <algorithm>
#include <optional>

namespace dom {

namespace {

using qr::read::le16;
using qr::read::le32;

namespace cb = css::builder;
namespace vkind = css::values::kind;

using css::lex::NumberType;
using css::lex::Unit;
using css::values::ComputedStyle;
using css::values::DisplayCode;
using css::values::get_u32;
using css::values::side_slot;
using css::values::SlotId;

// Label carried by every refusal raised here; kTextNoRecord is the text used when a record, block
// entry or interned style cannot be read.
constexpr std::string_view kLabel = "css style application";
constexpr std::string_view kTextNoRecord = "the element met a case of the converter's style slots that is not handled";

// [SECTION] reading the record ------------------------------------------------------------

struct Number {
    // The six u32 of a Number payload, in the order number_of reads them. digits counts the
    // fraction's digits, so 1.25 arrives as integer 1, fraction 25, digits 2.
    NumberType type{};
    Unit unit{};
    std::uint32_t negative = 0, integer = 0, fraction = 0, digits = 0;
};

// Start of a slot's region at its fixed offset in SLOTS. Callers read only as many bytes as the
// slot's kind carries: 4 for a code, 8 for a list or text, 24 for a number, 3 for a colour.
const std::uint8_t* region(const ComputedStyle& r, SlotId slot) {
    return &r.payload[css::values::SLOTS[index(slot)].offset];
}

std::uint32_t kind_of(const ComputedStyle& r, SlotId slot) { return r.kinds[index(slot)]; }

// The first u32 of the region. For keyword kinds this is the code, and for a List it is the item
// count.
std::uint32_t code_of(const ComputedStyle& r, SlotId slot) { return get_u32(region(r, slot)); }

// Gives none unless the slot holds kind Number, so a keyword or Inherit in the slot never reads as
// a number.
std::optional<Number> number_of(const ComputedStyle& r, SlotId slot) {
    if (kind_of(r, slot) != vkind::Number) return std::nullopt;
    const std::uint8_t* p = region(r, slot);
    return Number{static_cast<NumberType>(get_u32(p)), static_cast<Unit>(get_u32(p + 4)), get_u32(p + 8), get_u32(p + 12),
                  get_u32(p + 16), get_u32(p + 20)};
}

// Gives the code only when the slot's kind is k, so codes of different kinds never get mixed.
// Comparing the optional directly, as in == 1u, is false when the slot holds another kind.
std::optional<std::uint32_t> keyword_of(const ComputedStyle& r, SlotId slot, std::uint32_t k) {
    if (kind_of(r, slot) != k) return std::nullopt;
    return code_of(r, slot);
}

// 10^n in 64 bits. scaled keeps n at most 19, so the result fits.
std::uint64_t pow10(std::uint32_t n) {
    std::uint64_t p = 1;
    while (n--) p *= 10;
    return p;
}

// The number in units of 10^-places, its integer part capped, the fraction
// rounded half up.
std::uint64_t scaled(const Number& n, std::uint32_t integer_cap, std::uint32_t places) {
    // Example at 3 places: 12.5 gives 12·1000 + 500 = 12500. The result is below
    // (cap+1)·10^places, because the fraction can round up to a whole unit.
    const std::uint64_t unit = pow10(places);
    std::uint64_t fraction = 0;
    // Fewer digits than places pads the fraction. For example 0.5 (fraction 5, one digit) at 3
    // places becomes 5·100 = 500.
    if (n.digits <= places) {
        fraction = std::uint64_t{n.fraction} * pow10(places - n.digits);
    } else if (n.digits - places <= 19) {
        // More digits than places divides and rounds half up. 1.2345 at 3 places uses cut 10 and
        // gives (2345+5)/10 = 235, while 0.9996 gives 1000 and so carries into the integer part.
        // Beyond 19 extra digits the fraction stays 0.
        const std::uint64_t cut = pow10(n.digits - places);
        fraction = (std::uint64_t{n.fraction} + cut / 2) / cut;
    }
    // The integer part is capped before scaling, so a huge value cannot overflow the 64-bit
    // product.
    return std::uint64_t{std::min(n.integer, integer_cap)} * unit + fraction;
}

// Tenths of the points per unit of an absolute length (px and no unit at 0.75).
std::optional<std::uint64_t> point_factor(Unit unit) {
    // Any unit not listed here gives none, so callers fall back to a width of 0 or to their base
    // size.
    switch (unit) {
    case Unit::None:
    case Unit::Px: return 75;
    case Unit::Cm: return 2830;
    case Unit::Mm: return 280;
    case Unit::In: return 7200;
    case Unit::Pt: return 100;
    case Unit::Pc: return 1200;
    default: return std::nullopt;
    }
}

// Integer division rounding half up; b must be non-zero. For example rounded_div(996+0, 100) is
// (996+50)/100 = 10.
std::uint64_t rounded_div(std::uint64_t a, std::uint64_t b) { return (a + b / 2) / b; }

// An absolute length (or a plain number, read as px) in points.
std::optional<std::uint64_t> absolute_points(const Number& n) {
    const auto factor = point_factor(n.unit);
    if (!factor) return std::nullopt;
    // Thousandths times tenths of points per unit, divided by 10^5, gives whole points. 12px gives
    // 12000·75/100000 = 9 and 1in gives 1000·7200/100000 = 72. The integer part is capped at 4000
    // first.
    return rounded_div(scaled(n, 4000, 3) * *factor, 100000);
}

// A length relative to the font size, by its unit: none and em ×1, percent
// ÷100, ex ÷2; none for any other unit.
std::optional<std::uint64_t> relative_points(const Number& n, std::uint32_t font_size) {
    // Plain numbers count as multiples of the font size, which is how line-height numbers and em
    // values share one path.
    std::uint64_t divisor = 0;
    switch (n.unit) {
    case Unit::None:
    case Unit::Em: divisor = 1; break;
    case Unit::Percent: divisor = 100; break;
    case Unit::Ex: divisor = 2; break;
    default: return std::nullopt;
    }
    // Thousandths times the font size, divided by 1000 times the divisor. At font size 12, 1.5em
    // gives 1500·12/1000 = 18, 150% gives 150000·12/100000 = 18, and 2ex gives 2000·12/2000 = 12.
    return rounded_div(scaled(n, 2000, 3) * font_size, 1000 * divisor);
}

// A length pair of the paragraph style: (points, percentage), signed bytes.
struct Pair {
    // After pair_of, length lies in -127..127 and percent in -100..100, so each fits the signed
    // byte it is stored in.
    std::int32_t length = 0;
    std::int32_t percent = 0;
};

// Resolves em and ex against font_size, lengths to absolute points, and percentages by their
// integer part only, so 33.9% gives 33. Any other type, a plain number included, gives (0, 0).
Pair pair_of(const Number& n, std::uint32_t font_size) {
    std::optional<std::uint64_t> points;
    Pair p;
    switch (n.type) {
    case NumberType::Em:
    case NumberType::Ex: points = relative_points(n, font_size); break;
    case NumberType::Length: points = absolute_points(n); break;
    case NumberType::Percentage: p.percent = static_cast<std::int32_t>(std::min(n.integer, 100u)); break;
    default: break;
    }
    // Capped at 127 so the value still fits a signed byte once its sign is applied.
    if (points) p.length = static_cast<std::int32_t>(std::min<std::uint64_t>(*points, 127));
    // The sign is applied last to both halves. For example -150% becomes (0, -100).
    if (n.negative) p = {-p.length, -p.percent};
    return p;
}

// [SECTION] the two style records -----------------------------------------------------------

template <std::size_t N>
void put16(std::array<std::uint8_t, N>& r, std::size_t at, std::uint32_t v) {
    // Little-endian stores into the fixed style arrays. put16 writes the low two bytes, put24 adds
    // a third, and get24 reads three back.
    r[at] = static_cast<std::uint8_t>(v);
    r[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
template <std::size_t N>
void put24(std::array<std::uint8_t, N>& r, std::size_t at, std::uint32_t v) {
    put16(r, at, v);
    r[at + 2] = static_cast<std::uint8_t>(v >> 16);
}
template <std::size_t N>
std::uint32_t get24(const std::array<std::uint8_t, N>& r, std::size_t at) {
    return std::uint32_t{r[at]} | std::uint32_t{r[at + 1]} << 8 | std::uint32_t{r[at + 2]} << 16;
}
template <std::size_t N>
void put_rgb(std::array<std::uint8_t, N>& r, std::size_t at, const ComputedStyle& s, SlotId slot) {
    // Copies the red, green and blue bytes of a slot's region. Callers check that the slot's kind
    // is Colour first, since other kinds lay out their regions differently.
    std::copy_n(region(s, slot), 3, r.begin() + static_cast<std::ptrdiff_t>(at));
}

// Borders of one record: widths, colours and style codes per side, with their presence bits.
struct Borders {
    // Per-side arrays indexed 0 top, 1 right, 2 bottom, 3 left, in the same order as the slots.
    std::array<std::uint8_t, 4> widths{};
    std::array<std::array<std::uint8_t, 3>, 4> colours{};
    std::array<std::uint8_t, 4> styles{};
    // Bits from cb::presence for each side's width, colour and style that the record set. A side
    // without its bit keeps zero bytes.
    std::uint32_t presence = 0;

    // Lays the sides out as one width byte at widths_at+side, three colour bytes at
    // colours_at+3·side and one style byte at styles_at+side.
    template <std::size_t N>
    void write(std::array<std::uint8_t, N>& r, std::size_t widths_at, std::size_t colours_at, std::size_t styles_at) const {
        for (std::size_t side = 0; side < 4; ++side) {
            r[widths_at + side] = widths[side];
            std::copy(colours[side].begin(), colours[side].end(), r.begin() + static_cast<std::ptrdiff_t>(colours_at + 3 * side));
            r[styles_at + side] = styles[side];
        }
    }
};

// font_size resolves em and ex widths. Table parts pass a fixed 10, while block and character
// styles pass the element's own size.
Borders borders_of(const ComputedStyle& s, std::uint32_t font_size) {
    Borders b;
    for (std::uint32_t side = 0; side < 4; ++side) {
        const SlotId width_slot = side_slot(SlotId::BorderTopWidth, side);
        if (const auto keyword = keyword_of(s, width_slot, vkind::BorderWidth)) {
            // Width codes 1, 2 and 3 give 2, 4 and 6. Any other code gives width 0 but is still
            // marked present.
            b.widths[side] = static_cast<std::uint8_t>(*keyword >= 1 && *keyword <= 3 ? 2 * *keyword : 0);
            b.presence |= cb::presence::border_width(side);
        } else if (const auto n = number_of(s, width_slot)) {
            // Em and ex resolve against the font size; plain numbers and lengths go through
            // absolute_points, so a plain 4 counts as 4px and gives 3. A percentage or unknown
            // unit gives width 0, and every result is capped at 255.
            std::optional<std::uint64_t> points;
            if (n->type == NumberType::Em || n->type == NumberType::Ex) points = relative_points(*n, font_size);
            else if (n->type == NumberType::Number || n->type == NumberType::Length) points = absolute_points(*n);
            b.widths[side] = static_cast<std::uint8_t>(std::min<std::uint64_t>(points.value_or(0), 255));
            b.presence |= cb::presence::border_width(side);
        }
        // Only a Colour value counts. Any other kind in the colour slot leaves the colour bytes
        // zero and its presence bit clear.
        if (const SlotId colour = side_slot(SlotId::BorderTopColor, side); kind_of(s, colour) == vkind::Colour) {
            std::copy_n(region(s, colour), 3, b.colours[side].begin());
            b.presence |= cb::presence::border_colour(side);
        }
        if (const auto style = keyword_of(s, side_slot(SlotId::BorderTopStyle, side), vkind::BorderStyle)) {
            b.presence |= cb::presence::border_style(side);
            // Every style keyword sets the presence bit, but only codes 1..9 are stored; any other
            // code leaves the style byte 0.
            if (*style >= 1 && *style <= 9) b.styles[side] = static_cast<std::uint8_t>(*style);
        }
    }
    return b;
}

// Whether a side's border counts toward the edges: a width with a style.
bool border_drawn(const Borders& b, std::uint32_t side) {
    // The colour plays no part here, and a width of 0 with a style still counts as drawn.
    return (b.presence & cb::presence::border_width(side)) && (b.presence & cb::presence::border_style(side));
}

// base is the enclosing size in points, and every result lies in 0..255. Keyword codes 11..17 give
// fixed sizes, code 18 gives 83% of base (12 becomes 10) and code 19 gives 120% (12 becomes 14).
std::uint32_t font_size_of(const ComputedStyle& s, std::uint32_t base) {
    const auto scaled_size = [&](std::uint64_t percent) {
        // The percentage is capped at 10000 before multiplying, so the product stays small and the
        // final cap at 255 decides the result.
        const std::uint64_t size = rounded_div(std::uint64_t{base} * std::min<std::uint64_t>(percent, 10000), 100);
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(size, 255));
    };
    if (const auto keyword = keyword_of(s, SlotId::FontSize, vkind::FontSize)) {
        static constexpr std::uint32_t kPoints[] = {6, 8, 10, 12, 14, 18, 24};
        if (*keyword >= 11 && *keyword <= 17) return kPoints[*keyword - 11];
        if (*keyword == 18) return scaled_size(83);
        if (*keyword == 19) return scaled_size(120);
        // Other font-size keyword codes keep the enclosing size unchanged.
        return base;
    }
    const auto n = number_of(s, SlotId::FontSize);
    // A negative size, or anything but a number, keeps the enclosing size.
    if (!n || n->negative) return base;
    switch (n->type) {
    // Only the integer part of a percentage counts: 150.7% at base 10 gives 15.
    case NumberType::Percentage: return scaled_size(n->integer);
    case NumberType::Em:
    case NumberType::Ex: {
        // An em count in hundredths is already a percentage, so 1.5em gives 150. An ex is half of
        // that, so 2ex gives 100, which keeps base unchanged.
        std::uint64_t percent = scaled(*n, 0xFFFFFFFFu, 2);
        if (n->type == NumberType::Ex) percent /= 2;
        return scaled_size(percent);
    }
    case NumberType::Length:
        // A length whose unit point_factor does not know falls back to base.
        if (const auto points = absolute_points(*n)) return static_cast<std::uint32_t>(std::min<std::uint64_t>(*points, 255));
        return base;
    default: return base;
    }
}

// Whether a display code is a table part (row groups, rows, columns, cells).
bool table_part(DisplayCode display) { return display >= DisplayCode::TableRowGroup && display <= DisplayCode::TableCell; }

// The walk-state-independent context of one open call.
struct Open {
    // A reference into the style store's record. apply_computed_style builds Open only after
    // finding that record, and it lives no longer than that call.
    const ComputedStyle& record;
    // Codes of the Generic items of the font-family list, in list order.
    std::vector<std::uint32_t> generic_families;  // of the font-family list
    ElementKind kind;
    DisplayCode display;
    // True only for an a element that carries an href attribute. open_element uses it to set
    // InLink.
    bool has_href;
};

// The generic families of a font-family list; none when an item lies past the stream.
std::optional<std::vector<std::uint32_t>> generic_families(const ComputedStyle& s, std::span<const std::uint8_t> stream) {
    // Each list item is 12 bytes, with its kind u32 at +0 and its value u32 at +4. A slot that is
    // not a List gives an empty vector, not a failure.
    std::vector<std::uint32_t> out;
    if (kind_of(s, SlotId::FontFamily) != vkind::List) return out;
    const std::uint32_t count = code_of(s, SlotId::FontFamily);
    const std::uint32_t at = get_u32(region(s, SlotId::FontFamily) + 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Computed in 64 bits so that at+12·i cannot wrap past the bounds check below.
        const std::uint64_t item = std::uint64_t{at} + std::uint64_t{12} * i;
        if (item + 12 > stream.size()) return std::nullopt;
        // Only Generic items add a code; named families are skipped.
        if (get_u32(&stream[item]) == vkind::Generic) out.push_back(get_u32(&stream[item + 4]));
    }
    return out;
}

// The character style of the element.
cb::BlockStyle character_style(const Open& o, const WalkState& walk, std::uint32_t base) {
    // Builds the character style from font size, borders, colours, vertical alignment, font flags
    // and decoration. base is the font size of the character style that is current in the
    // converter.
    const ComputedStyle& s = o.record;
    cb::BlockStyle c{};
    const std::uint32_t size = font_size_of(s, base);
    c[cb::block_style::FontSize] = static_cast<std::uint8_t>(size);
    const Borders b = borders_of(s, size);
    std::uint32_t presence = b.presence;
    std::uint32_t flags = 0;
    // A text colour is taken only from a Colour value, and only while the walk does not suppress
    // text colours.
    if (kind_of(s, SlotId::Color) == vkind::Colour && !(walk.colour_suppression & suppress::TextColours)) {
        presence |= cb::presence::Foreground;
        put_rgb(c, cb::block_style::Foreground, s, SlotId::Color);
    }
    // The body's own background is dropped under BodyBackground suppression; other elements keep
    // theirs.
    const bool body_suppressed = o.kind == kind::body && (walk.colour_suppression & suppress::BodyBackground);
    if (kind_of(s, SlotId::BackgroundColor) == vkind::Colour && !(walk.colour_suppression & suppress::BackgroundColours) &&
        !body_suppressed) {
        presence |= cb::presence::Background;
        put_rgb(c, cb::block_style::Background, s, SlotId::BackgroundColor);
    }
    // Vertical-align code 3 sets 0x02 and code 2 sets 0x01; every other code sets neither.
    if (const auto v = keyword_of(s, SlotId::VerticalAlign, vkind::VerticalAlign)) flags |= *v == 3 ? 0x02 : *v == 2 ? 0x01 : 0;
    // Plain preformatted text is text inside a pre run whose pre_state lacks 0x08. In that text,
    // family 5 adds no flag.
    const bool plain_pre = walk.pre_depth != 0 && !(walk.pre_state & 0x08);
    // Generic families 1, 3, 4 and 5 map to one bit each and other codes are ignored. OR-ing means
    // a repeated family changes nothing.
    for (const std::uint32_t family : o.generic_families) {
        switch (family) {
        case 1: flags |= 0x2000; break;
        case 3: flags |= 0x4000; break;
        case 4: flags |= 0x8000; break;
        case 5:
            if (!plain_pre) flags |= 0x1000;
            break;
        default: break;
        }
    }
    // Font-style code 1 sets 0x04 and code 2 sets 0x08.
    if (const auto v = keyword_of(s, SlotId::FontStyle, vkind::Font)) flags |= *v == 1 ? 0x04 : *v == 2 ? 0x08 : 0;
    if (keyword_of(s, SlotId::FontVariant, vkind::Font) == 3u) flags |= 0x100;
    // Weight codes 4, 5 and 13..15 set the single 0x200 bit; other codes leave it clear.
    if (const auto v = keyword_of(s, SlotId::FontWeight, vkind::Font); v && (*v == 4 || *v == 5 || (*v >= 13 && *v <= 15)))
        flags |= 0x200;
    // The low four bits of the decoration code go into flag bits 4..7, so several decorations
    // combine.
    if (const auto v = keyword_of(s, SlotId::TextDecoration, vkind::Decoration)) flags |= (*v & 0xF) << 4;
    if (walk.flags & walk_flag::InLink) flags |= 0x400;
    // Flags take 16 bits. Presence takes 24 because it merges border bits with the foreground and
    // background bits.
    put16(c, cb::block_style::Flags, flags);
    put24(c, cb::block_style::Presence, presence);
    b.write(c, cb::block_style::BorderWidths, cb::block_style::BorderColours, cb::block_style::BorderStyles);
    return c;
}

// Also records the transform in walk.text_transform as 1..3, with 0 for none or any other code.
// The clamp keeps the kLevels index within 0..3.
std::uint32_t transform_level(const ComputedStyle& s, WalkState& walk) {
    const auto t = keyword_of(s, SlotId::TextTransform, vkind::Transform);
    walk.text_transform = t && *t >= 1 && *t <= 3 ? *t : 0;
    static constexpr std::uint32_t kLevels[] = {0, bits(LevelFlag::Capitalize), bits(LevelFlag::Uppercase),
                                                bits(LevelFlag::Lowercase)};
    return kLevels[walk.text_transform];
}

// A copy of the current text style, or an all-zero one when none is interned, with its two indent
// bytes cleared.
cb::TextStyle without_indent(const cb::Converter& c) {
    const cb::TextStyle* current = c.text_style(c.current_text_style);
    cb::TextStyle t = current ? *current : cb::TextStyle{};
    t[cb::text_style::Indent] = 0;
    t[cb::text_style::Indent + 1] = 0;
    return t;
}

// [SECTION] table parts -----------------------------------------------------------------------

// The N bytes at `offset` of the table stream once the working copy of its
// kind is written back; all ones where no record lies; none when the write-back fails.
template <std::size_t N>
std::optional<std::array<std::uint8_t, N>> stream_record(cb::Converter& c, std::uint32_t offset, int (cb::Converter::*write_back)()) {
    // The working copy is written back first so that the stream bytes read below are current. A
    // non-zero return aborts the read.
    if ((c.*write_back)() != 0) return std::nullopt;
    std::array<std::uint8_t, N> r;
    // Filled with all ones so that any field read from an offset past the stream comes back as all
    // ones.
    r.fill(0xFF);
    // The signed cast rejects offsets with the top bit set, and the size_t sum avoids wrap-around
    // before the size check.
    if (static_cast<std::int32_t>(offset) >= 0 && std::size_t{offset} + N <= c.table_stream.size())
        std::copy_n(c.table_stream.begin() + offset, N, r.begin());
    return r;
}


// What a table part's format records: its alignment code and its background colour.
struct PendingItem {
    // Read from the high nibble of the format's Alignment byte, where table_part_values stores the
    // text-align code times 16.
    std::uint32_t alignment = 0;
    std::optional<std::array<std::uint8_t, 3>> background;
};

// A key with no format gives an empty optional, not an error; only a format of the wrong size
// fails.
Result<std::optional<PendingItem>> find_pending_item(const cb::Converter& c, std::uint32_t key) {
    const auto it = c.cell_formats.find(key);
    if (it == c.cell_formats.end()) return std::optional<PendingItem>{};
    const auto& f = it->second;
    if (f.size() != std::tuple_size_v<cb::CellFormat>) return HtmlError::status(STATUS_PENDING_ITEM_KIND);
    PendingItem item;
    item.alignment = f[cb::cell_format::Alignment] >> 4;
    // The background is copied only when its presence bit is set, so a zero colour is not mistaken
    // for black.
    if (get_u32(&f[cb::cell_format::Presence]) & cb::presence::Background)
        item.background = std::array<std::uint8_t, 3>{f[cb::cell_format::Background], f[cb::cell_format::Background + 1],
                                                      f[cb::cell_format::Background + 2]};
    return std::optional<PendingItem>{item};
}

// The formats recorded for a cell about to start: its column's, its row's,
// its table's, in that order.
Result<std::vector<PendingItem>> pending_records(cb::Converter& c, const WalkState& walk) {
    // With no table record open nothing is recorded, and the list is empty.
    std::vector<PendingItem> found;
    if (walk.table_record == cb::kNone) return found;
    const auto slot_failure = HtmlError::status(cb::STATUS_SLOT_WRITE);
    // Only failed write-backs fail here. A record offset outside the stream comes back as all ones
    // and is read as such.
    const auto table = stream_record<76>(c, walk.table_record, &cb::Converter::write_slot76);
    if (!table) return slot_failure;
    std::vector<std::uint32_t> keys;
    if (walk.current_row != cb::kNone) {
        const auto row = stream_record<24>(c, walk.current_row, &cb::Converter::write_slot24);
        if (!row) return slot_failure;
        // The cell goes after the row's gap cell, or first.
        std::uint32_t column = 0;
        // The row's u32 at +16 is its gap cell. When present, that cell's u16 at +10 plus its u16
        // at +12 gives the column where the new cell starts; otherwise the cell starts at column
        // 0.
        if (const std::uint32_t gap_cell = le32(*row, 16); gap_cell != cb::kNone) {
            const auto cell = stream_record<16>(c, gap_cell, &cb::Converter::write_slot16);
            if (!cell) return slot_failure;
            column = le16(*cell, 10) + le16(*cell, 12);
        }
        std::uint32_t first = 0;
        // One step more than the number of 12-byte records the stream can hold, so a column chain
        // that loops back on itself still ends.
        std::size_t steps = c.table_stream.size() / 12 + 1;  // a chain that loops ends here
        // Column records chain from the table's u32 at +60; each holds its next offset at +0, its
        // key at +4 and its span at +10.
        for (std::uint32_t col = le32(*table, 60); col != cb::kNone && steps-- > 0;) {
            if (std::size_t{col} + 12 > c.table_stream.size()) break;
            const std::span<const std::uint8_t> r(c.table_stream.data() + col, 12);
            const std::uint32_t span = le16(r, 10);
            // Spans accumulate in first. With spans 2, 1, 3 and column 3, the third record covers
            // 3..5 and its key is taken. A column with span 0 can never match.
            if (column >= first && column < first + span) {
                keys.push_back(le32(r, 4));
                break;
            }
            first += span;
            col = le32(r, 0);
        }
        // Keys go column, row, table, so the nearest recorded format comes first.
        keys.push_back(le32(*row, 4));
    }
    keys.push_back(le32(*table, 8));
    for (const std::uint32_t key : keys) {
        auto item = find_pending_item(c, key);
        if (!item) return item.error();
        // Keys with no recorded format are skipped, and a failure from find_pending_item ends the
        // search.
        if (*item) found.push_back(**item);
    }
    return found;
}

// Paddings of a record into (length, percentage) pairs; negative values give 0.
std::array<Pair, 4> paddings_of(const ComputedStyle& s, std::uint32_t font_size, std::uint32_t& presence) {
    // Only Number values count. A side holding a number sets its presence bit even if it resolves
    // to 0, for example a plain number, which pair_of turns into (0, 0).
    std::array<Pair, 4> out{};
    for (std::uint32_t side = 0; side < 4; ++side) {
        const auto n = number_of(s, side_slot(SlotId::PaddingTop, side));
        if (!n) continue;
        const Pair p = pair_of(*n, font_size);
        out[side] = {std::max(p.length, 0), std::max(p.percent, 0)};
        presence |= cb::presence::padding(side);
    }
    return out;
}

bool drops_horizontal(std::uint32_t bits, ElementKind k) {
    // Every applies to all elements, Body to the body alone, and BodyDivP to body, div and p.
    return (bits & suppress::Every) || (k == kind::body && (bits & (suppress::Body | suppress::BodyDivP))) ||
           ((k == kind::div || k == kind::p) && (bits & suppress::BodyDivP));
}

// Clears the right and left sides and their presence bits. Margins pass 0 for both masks because
// they have no presence bits.
void drop_sides(std::array<Pair, 4>& sides, std::uint32_t& presence, std::uint32_t presence_right, std::uint32_t presence_left) {
    sides[1] = {};
    sides[3] = {};
    presence &= ~(presence_right | presence_left);
}

// Fills the walk's pending cell from a table part's record.
Result<void> table_part_values(const Open& o, WalkState& walk, cb::Converter& c) {
    // Starts the walk's cell format from zero, so nothing carries over from the previous table
    // part. block_context then reads its alignment nibble.
    const ComputedStyle& s = o.record;
    cb::CellFormat& f = walk.cell;
    f = {};
    std::uint32_t presence = 0;
    // Table parts resolve em and ex against a fixed 10 points rather than the element's font size,
    // so a 2em padding gives 20.
    auto paddings = paddings_of(s, 10, presence);
    if (drops_horizontal(walk.padding_suppression, o.kind))
        drop_sides(paddings, presence, cb::presence::padding(1), cb::presence::padding(3));
    for (std::size_t side = 0; side < 4; ++side) {
        // The length and percent of each side are stored as two's-complement bytes. paddings_of
        // has already clamped them to non-negative values.
        f[cb::cell_format::Paddings + 2 * side] = static_cast<std::uint8_t>(paddings[side].length);
        f[cb::cell_format::Paddings + 2 * side + 1] = static_cast<std::uint8_t>(paddings[side].percent);
    }
    const Borders b = borders_of(s, 10);
    presence |= b.presence;
    b.write(f, cb::cell_format::BorderWidths, cb::cell_format::BorderColours, cb::cell_format::BorderStyles);
    if (kind_of(s, SlotId::BackgroundColor) == vkind::Colour && !(walk.colour_suppression & suppress::BackgroundColours)) {
        presence |= cb::presence::Background;
        put_rgb(f, cb::cell_format::Background, s, SlotId::BackgroundColor);
    }
    // Text-align codes 1..4 go into the high nibble; other codes leave it 0, which later lets a
    // cell inherit alignment.
    if (const auto a = keyword_of(s, SlotId::TextAlign, vkind::TextAlign); a && *a >= 1 && *a <= 4)
        f[cb::cell_format::Alignment] |= static_cast<std::uint8_t>(*a * 16);
    if (const auto v = keyword_of(s, SlotId::VerticalAlign, vkind::VerticalAlign)) {
        // Vertical-align codes map through this table into the low nibble. Codes past the end of
        // the table are ignored.
        static constexpr std::uint8_t kVertical[] = {0, 1, 0, 0, 2, 0, 3, 4, 0};
        if (*v < std::size(kVertical)) f[cb::cell_format::Alignment] |= kVertical[*v];
    }
    // A percentage width is capped at 100 and a plain number at 255. Any other type goes into the
    // 16-bit width below.
    if (const auto w = number_of(s, SlotId::Width)) {
        if (w->type == NumberType::Percentage) {
            f[cb::cell_format::WidthPercent] = static_cast<std::uint8_t>(std::min(w->integer, 100u));
        } else if (w->type == NumberType::Number) {
            f[cb::cell_format::WidthRelative] = static_cast<std::uint8_t>(std::min(w->integer, 255u));
        } else {
            static constexpr std::uint64_t kTenThousandths[] = {10, 0, 0, 0, 0, 10, 283, 28, 720, 10, 120};
            std::uint64_t width = w->integer;
            const std::uint32_t unit = css::lex::code(w->unit);
            if (w->type == NumberType::Length && unit < std::size(kTenThousandths) && kTenThousandths[unit] != 0)
                width = rounded_div(scaled(*w, 4000, 3) * kTenThousandths[unit], 10000);
            // Capped at 65534, so a stored width never holds the all-ones 16-bit value.
            put16(f, cb::cell_format::Width, static_cast<std::uint32_t>(std::min<std::uint64_t>(width, 65534)));
        }
    }
    // A cell with no background of its own takes the first one found among its column's, its row's
    // and its table's recorded formats.
    if (o.display == DisplayCode::TableCell && !(presence & cb::presence::Background)) {
        auto records = pending_records(c, walk);
        if (!records) return records.error();
        for (const PendingItem& item : *records) {
            if (!item.background) continue;
            presence |= cb::presence::Background;
            std::copy(item.background->begin(), item.background->end(), f.begin() + cb::cell_format::Background);
            break;
        }
    }
    // Written last, after every source of presence bits has been merged.
    put24(f, cb::cell_format::Presence, presence);
    return {};
}

// [SECTION] block context ----------------------------------------------------------------------

// Block flags of a paragraph style.
enum BlockFlag : std::uint32_t {
    // Low flag bits. The value of TableCell reaches into the third flag byte, so block_context
    // writes 16 bits plus one more byte.
    AlignCentre = 0x01,
    AlignRight = 0x02,
    AlignJustify = 0x04,
    PreformattedBlock = 0x08,
    MarkerOutside = 0x10,
    PercentWidth = 0x100,
    PercentHeight = 0x200,
    HorizontalRule = 0x400,
    ListContinuation = 0x800,  // a block inside a list item whose marker hangs outside
    TableCell = 0x10100,
};

// Opens a block level: paragraph style, line break, style level and block entry.
Result<void> block_context(const Open& o, WalkState& walk, cb::Converter& c) {
    // Builds the paragraph style on top of the text style that is current, so edges, background
    // and list state depend on the enclosing level. It then starts a new line and pushes a style
    // level and a block.
    const ComputedStyle& s = o.record;
    namespace ts = cb::text_style;
    // Preformatted text starts here.
    const bool pre = keyword_of(s, SlotId::WhiteSpace, vkind::WhiteSpace) == 1u;
    // White-space code 1 counts as preformatted. pre_depth counts nested runs, and pending line
    // feeds reset only when the outermost run starts.
    if (pre) {
        if (walk.pre_depth == 0) walk.pending_line_feeds = 0;
        ++walk.pre_depth;
    }
    const cb::BlockStyle* current_character = c.block_style(c.current_block_style);
    // The enclosing character style's size, or the default when none is interned, is the base for
    // this element's size. Every relative length below resolves against that resolved size.
    const cb::BlockStyle character = character_style(o, walk, current_character ? (*current_character)[cb::block_style::FontSize]
                                                                                 : cb::block_style::kDefaultFontSize);
    const std::uint32_t size = character[cb::block_style::FontSize];

    const cb::TextStyle* current_ptr = c.text_style(c.current_text_style);
    const cb::TextStyle current = current_ptr ? *current_ptr : cb::TextStyle{};
    cb::TextStyle p{};
    std::uint32_t presence = 0;
    std::uint32_t flags = 0;

    // Margins, paddings and borders.
    std::array<Pair, 4> margins{};
    // Table parts take no margins; their spacing comes from the cell format.
    if (!table_part(o.display)) {
        for (std::uint32_t side = 0; side < 4; ++side)
            if (const auto n = number_of(s, side_slot(SlotId::MarginTop, side))) margins[side] = pair_of(*n, size);
        // With no text yet (cell text inside a table, page text outside), the top margin length is
        // zeroed while its percentage stays.
        const bool fresh = walk.table_depth != 0 ? !(walk.flags & walk_flag::CellText) : !(walk.flags & walk_flag::Text);
        if (fresh) margins[0].length = 0;
        std::uint32_t unused = 0;
        // Margins have no presence bits, so a throwaway mask absorbs the cleared bits.
        if (drops_horizontal(walk.margin_suppression, o.kind)) drop_sides(margins, unused, 0, 0);
    }
    auto paddings = paddings_of(s, size, presence);
    if (drops_horizontal(walk.padding_suppression, o.kind))
        drop_sides(paddings, presence, cb::presence::padding(1), cb::presence::padding(3));
    Borders borders;
    // A table's own borders stay out of the paragraph style, and its sides then add no border
    // width to the edges.
    if (o.display != DisplayCode::Table) {
        borders = borders_of(s, size);
        presence |= borders.presence;
        borders.write(p, ts::BorderWidths, ts::BorderColours, ts::BorderStyles);
    }

    // Line height.
    std::uint64_t line = 0;
    if (const auto n = number_of(s, SlotId::LineHeight); n && !n->negative) {
        // A plain 1 leaves the line height byte 0, as does a negative value or a non-number.
        const bool exactly_one = n->type == NumberType::Number && n->integer == 1 && n->fraction == 0;
        if (!exactly_one) {
            std::optional<std::uint64_t> points;
            // Numbers, percentages, em and ex scale the font size: 1.5 at 12 gives 18 and 120% at
            // 10 gives 12. Lengths go through absolute_points, other types give 0, and the result
            // is capped at 255.
            if (n->type == NumberType::Number || n->type == NumberType::Percentage || n->type == NumberType::Em ||
                n->type == NumberType::Ex)
                points = relative_points(*n, size);
            else if (n->type == NumberType::Length)
                points = absolute_points(*n);
            line = std::min<std::uint64_t>(points.value_or(0), 255);
        }
    }
    p[ts::LineHeight] = static_cast<std::uint8_t>(line);

    // Colours; a background of the enclosing paragraph carries on.
    if (kind_of(s, SlotId::Color) == vkind::Colour && !(walk.colour_suppression & suppress::TextColours)) {
        presence |= cb::presence::Foreground;
        put_rgb(p, ts::Foreground, s, SlotId::Color);
    }
    const bool body_suppressed = o.kind == kind::body && (walk.colour_suppression & suppress::BodyBackground);
    if (kind_of(s, SlotId::BackgroundColor) == vkind::Colour && !(walk.colour_suppression & suppress::BackgroundColours) &&
        !body_suppressed) {
        presence |= cb::presence::Background;
        put_rgb(p, ts::Background, s, SlotId::BackgroundColor);
    } else if ((get24(current, ts::Presence) & cb::presence::Background) && o.display != DisplayCode::TableCaption) {
        presence |= cb::presence::Background;
        std::copy_n(current.begin() + ts::Background, 3, p.begin() + ts::Background);
    }

    // The left and right edges accumulate from the enclosing paragraph's.
    if (!table_part(o.display)) {
        // Reads a stored byte back as signed, so a stored -10 counts as -10 and not 246.
        const auto signed_byte = [&](std::size_t at) { return static_cast<std::int32_t>(static_cast<std::int8_t>(current[at])); };
        // The enclosing paragraph's right and left percentages (bytes +3 and +7) of margins and
        // paddings; they take away from the width left for this element's percentages.
        const std::int32_t taken = signed_byte(ts::Margins + 3) + signed_byte(ts::Margins + 7) +
                                   signed_byte(ts::Paddings + 3) + signed_byte(ts::Paddings + 7);
        for (const std::uint32_t side : {1u, 3u}) {
            const std::int32_t border = border_drawn(borders, side) ? borders.widths[side] : 0;
            // An edge sums the drawn border width, this element's margin, and the enclosing margin
            // and padding. Top and bottom do not accumulate.
            const std::int32_t length = border + margins[side].length + signed_byte(ts::Margins + 2 * side) +
                                        signed_byte(ts::Paddings + 2 * side);
            // The element's own percentage is scaled to the width remaining. If the enclosing left
            // margin is 10%, then taken is 10, and an own 20% gives 20·90/100 + 10 = 28.
            const std::int32_t percent = margins[side].percent * (100 - taken) / 100 +
                                         signed_byte(ts::Margins + 2 * side + 1) + signed_byte(ts::Paddings + 2 * side + 1);
            // Clamped so that both halves fit their signed bytes.
            margins[side] = {std::clamp(length, -127, 127), std::clamp(percent, -100, 100)};
        }
    }
    for (std::size_t side = 0; side < 4; ++side) {
        p[ts::Margins + 2 * side] = static_cast<std::uint8_t>(margins[side].length);
        p[ts::Margins + 2 * side + 1] = static_cast<std::uint8_t>(margins[side].percent);
        p[ts::Paddings + 2 * side] = static_cast<std::uint8_t>(paddings[side].length);
        p[ts::Paddings + 2 * side + 1] = static_cast<std::uint8_t>(paddings[side].percent);
    }

    // Width and height: a rule's only.
    if (o.kind == kind::hr) {
        for (const auto& [slot, at, percent_flag] :
             {std::tuple{SlotId::Width, ts::Width, PercentWidth}, std::tuple{SlotId::Height, ts::Height, PercentHeight}}) {
            const auto n = number_of(s, slot);
            // A zero integer part, such as 0.5, leaves the field unset.
            if (!n || n->integer == 0) continue;
            if (n->type == NumberType::Percentage) {
                // A percentage is capped at 100 and marked with its flag. Other types keep their
                // integer part capped at 0xFFFF, whatever the unit.
                put16(p, at, std::min(n->integer, 100u));
                flags |= percent_flag;
            } else {
                put16(p, at, std::min(n->integer, 0xFFFFu));
            }
        }
    }

    // First-line indent.
    if (const auto n = number_of(s, SlotId::TextIndent)) {
        // The indent resolves like a margin: em and ex against the font size, percentages by
        // integer part, and plain numbers to (0, 0).
        const Pair indent = pair_of(*n, size);
        p[ts::Indent] = static_cast<std::uint8_t>(indent.length);
        p[ts::Indent + 1] = static_cast<std::uint8_t>(indent.percent);
    }
    // IndentSet tells the following inline levels, and close_element, that a first-line indent is
    // in force.
    if (p[ts::Indent] != 0 || p[ts::Indent + 1] != 0) walk.flags |= walk_flag::IndentSet;
    else walk.flags &= ~walk_flag::IndentSet;

    // Alignment; a cell without its own takes its column's, its row's or its table's.
    const auto alignment_flag = [](std::uint32_t code) -> std::uint32_t {
        // Code 1, or any code not listed, gives no flag, which is left alignment.
        return code == 2 ? AlignRight : code == 3 ? AlignCentre : code == 4 ? AlignJustify : 0u;
    };
    if (const auto a = keyword_of(s, SlotId::TextAlign, vkind::TextAlign)) flags |= alignment_flag(*a);
    // A cell whose own format has no text-align takes the first non-zero alignment among its
    // column's, its row's and its table's recorded formats.
    if (o.display == DisplayCode::TableCell && (walk.cell[cb::cell_format::Alignment] >> 4) == 0) {
        auto records = pending_records(c, walk);
        if (!records) return records.error();
        for (const PendingItem& item : *records) {
            if (item.alignment == 0) continue;
            flags |= alignment_flag(item.alignment);
            break;
        }
    }

    // Block flags by display.
    if (pre) flags |= PreformattedBlock;
    if (o.display == DisplayCode::ListItem) {
        // The marker hangs outside only when the position code is 6 and a marker exists, either a
        // list-style-type value or an image address.
        const bool outside = keyword_of(s, SlotId::ListStylePosition, vkind::Keyword) == 6u;
        const bool marker = kind_of(s, SlotId::ListStyleType) == vkind::ListStyleType ||
                            kind_of(s, SlotId::ListStyleImage) == vkind::Address;
        if (outside && marker) {
            flags |= MarkerOutside;
            // Bit 0 of list_marker_flags is later read by non-list-item blocks inside the list,
            // which then carry ListContinuation.
            walk.list_marker_flags |= 1;
        } else {
            walk.list_marker_flags &= ~1u;
        }
    } else if (walk.list_depth != 0 && (walk.list_marker_flags & 1)) {
        flags |= ListContinuation;
    }
    if (o.display == DisplayCode::Table) walk.flags |= walk_flag::InTable;
    if (o.display == DisplayCode::TableRow) walk.flags |= walk_flag::InRow;
    if (o.display == DisplayCode::TableCell) {
        flags |= TableCell;
        // When both 0x01 and 0x20 are set in table_flags, a cell clears InTable if it is set and
        // InRow otherwise.
        if ((walk.table_flags & 0x21) == 0x21) {
            if (walk.flags & walk_flag::InTable) walk.flags &= ~walk_flag::InTable;
            else walk.flags &= ~walk_flag::InRow;
        }
    }
    if (o.kind == kind::hr) flags |= HorizontalRule;
    // Flags are stored as 16 bits and then a third byte, so TableCell's bit 0x10000 is kept.
    put16(p, ts::Flags, flags);
    p[ts::Flags + 2] = static_cast<std::uint8_t>(flags >> 16);
    put24(p, ts::Presence, presence);

    // A block starts on a line of its own.
    if (walk.previous_char != 0x0A) {
        // A trailing space is trimmed before the line break, and last_char is reset since that
        // space is gone.
        if (walk.previous_char == 0x20) {
            c.trim_trailing_space();
            walk.last_char = 0;
        }
        walk.previous_char = 0x0A;
        // A negative result from append_newline is a converter status and is passed on as a
        // failure.
        if (const std::int32_t r = c.append_newline(0); r < 0) return HtmlError::status(static_cast<std::uint32_t>(r));
    }

    std::uint32_t levels = transform_level(s, walk) | bits(LevelFlag::Block);
    // Preformatted is added only while the low three bits of pre_state are clear. close_element
    // decrements pre_depth only for levels that carry this flag.
    if (pre && (walk.pre_state & 0x07) == 0) levels |= bits(LevelFlag::Preformatted);
    // BlockOpened stops following inline levels from stripping the indent, because this block has
    // just set it.
    walk.flags |= walk_flag::BlockOpened;
    c.push_style(levels, &p, &character);
    // A caption's block is pushed with 2 and every other block with 0.
    c.push_block(o.kind == kind::caption ? 2 : 0);
    return {};
}

// Every path pushes exactly one style level, so the pop in close_element stays paired with it.
Result<void> open_element(const Open& o, WalkState& walk, cb::Converter& c) {
    switch (o.display) {
    case DisplayCode::Inline: {
        const cb::BlockStyle* current = c.block_style(c.current_block_style);
        // InLink stays set for the descendants' character styles until the a element closes.
        if (o.kind == kind::a && o.has_href) walk.flags |= walk_flag::InLink;
        const cb::BlockStyle character = character_style(o, walk, current ? (*current)[cb::block_style::FontSize]
                                                                          : cb::block_style::kDefaultFontSize);
        const std::uint32_t levels = transform_level(o.record, walk);
        // Once an indent is set and no block has opened since, an inline level carries a copy of
        // the text style without the indent, so the indent is not repeated.
        if ((walk.flags & walk_flag::IndentSet) && !(walk.flags & walk_flag::BlockOpened)) {
            const cb::TextStyle p = without_indent(c);
            c.push_style(levels, &p, &character);
        } else {
            c.push_style(levels, nullptr, &character);
        }
        return {};
    }
    case DisplayCode::Block:
    case DisplayCode::ListItem:
    case DisplayCode::TableCaption: return block_context(o, walk, c);
    case DisplayCode::Table:
    case DisplayCode::TableRowGroup:
    case DisplayCode::TableHeaderGroup:
    case DisplayCode::TableFooterGroup:
    case DisplayCode::TableRow:
    case DisplayCode::TableColumnGroup:
    case DisplayCode::TableColumn:
    case DisplayCode::TableCell:
        // The cell format is filled first because block_context reads its alignment nibble and
        // pending_records reads the walk's table state.
        if (auto done = table_part_values(o, walk, c); !done) return done;
        return block_context(o, walk, c);
    // Displays without a case here, and the code 0 used when no Display value is stored, push an
    // empty level to keep the stack paired.
    default: c.push_style(0, nullptr, nullptr); return {};
    }
}

// [SECTION] closing ---------------------------------------------------------------------------

Result<void> settle(cb::Converter& c, std::uint32_t handle, const cb::TextStyle& style) {
    // Re-interns style as the entry's text style. Past-end handles give their status, while other
    // bad handles are refused.
    cb::BlockRecord entry;
    const std::uint32_t read = read_block_entry(c.blocks, handle, entry);
    if (read == cb::STATUS_BLOCK_PAST_END) return HtmlError::status(read);
    if (read != 0) return HtmlError::refusal(kLabel, kTextNoRecord);
    entry.text_style = c.intern_text_style(style);
    write_block_entry(c.blocks, handle, entry);
    return {};
}

Result<void> close_element(WalkState& walk, cb::Converter& c, ElementKind k) {
    // The level flags of the element's own level, read before it is popped.
    const std::uint32_t levels = c.current_tag;
    if (has(levels, LevelFlag::Preformatted) && walk.pre_depth > 0) {
        --walk.pre_depth;
        // Leaving the outermost pre run with exactly one pending line feed appends an encoded
        // newline straight to the page text.
        if (walk.pre_depth == 0 && walk.pending_line_feeds == 1) {
            const auto lf = cb::Converter::encode_text(c.charset, "\n");
            if (!lf) return HtmlError::status(cb::STATUS_ENCODING);
            c.page_text.insert(c.page_text.end(), lf->begin(), lf->end());
        }
    }
    if (has(levels, LevelFlag::Block)) {
        const bool cell = k == kind::td || k == kind::th;
        // Trailing space is trimmed only when the last character written was blank, and never
        // inside a table cell.
        const bool blank_last = walk.last_char == '\t' || walk.last_char == '\n' || walk.last_char == ' ';
        if (walk.previous_char == 0x20 && blank_last && !cell) c.trim_trailing_space();
        // The body ends without a line break of its own.
        if (k != kind::body && walk.previous_char != 0x0A) {
            walk.previous_char = 0x0A;
            if (const std::int32_t r = c.append_newline(0); r < 0) return HtmlError::status(static_cast<std::uint32_t>(r));
        }
        std::uint32_t closed = cb::kNone;
        // Levels deeper than kRecordedBlockLevels have no entry, so only the depth falls and
        // closed stays kNone.
        if (c.block_depth > cb::kRecordedBlockLevels) {
            --c.block_depth;
        } else {
            if (c.block_depth == 0) return HtmlError::status(cb::STATUS_NO_BLOCK_OPEN);
            --c.block_depth;
            closed = static_cast<std::uint32_t>(c.block_levels[c.block_depth]);
            cb::BlockRecord entry;
            const std::uint32_t read = read_block_entry(c.blocks, closed, entry);
            if (read == cb::STATUS_BLOCK_PAST_END) return HtmlError::status(read);
            if (read != 0) return HtmlError::refusal(kLabel, kTextNoRecord);
            // The entry's end is the current length of the page text, closing the range its text
            // spans.
            entry.end = static_cast<std::uint32_t>(c.page_text.size());
            write_block_entry(c.blocks, closed, entry);
        }
        // A cell keeps its closed block handle, which is kNone when the level was unrecorded.
        if (cell) walk.cell_block = closed;
    }
    // A pending block is settled with its stored style when a body, li, td or th closes, and is
    // then cleared so it is settled only once.
    if ((k == kind::body || k == kind::li || k == kind::td || k == kind::th) && walk.pending_block.handle != cb::kNone) {
        if (auto done = settle(c, walk.pending_block.handle, walk.pending_block.style); !done) return done;
        walk.pending_block.handle = cb::kNone;
    }
    // With both 0x01 and 0x20 set in walk.flags, closing a table re-interns its pending entry's
    // own text style before clearing it.
    if (k == kind::table && walk.pending_table != cb::kNone && (walk.flags & 0x21) == 0x21) {
        cb::BlockRecord entry;
        const std::uint32_t read = read_block_entry(c.blocks, walk.pending_table, entry);
        if (read == cb::STATUS_BLOCK_PAST_END) return HtmlError::status(read);
        if (read != 0) return HtmlError::refusal(kLabel, kTextNoRecord);
        const cb::TextStyle* style = c.text_style(entry.text_style);
        if (!style) return HtmlError::refusal(kLabel, kTextNoRecord);
        if (auto done = settle(c, walk.pending_table, *style); !done) return done;
        walk.pending_table = cb::kNone;
    }

    c.pop_style();
    if ((walk.flags & walk_flag::IndentSet) && !(walk.flags & walk_flag::BlockOpened)) {
        // The first-line indent has had its line: the level now current goes on
        // without it. Replacing the level (not stacking one more) keeps the
        // stack in step with the elements.
        if (!c.style_stack.empty()) {
            // The level now current, saved so it can be pushed again with the same tag and
            // character style.
            const cb::StyleLevel restored{c.current_tag, c.current_text_style, c.current_block_style};
            const cb::TextStyle p = without_indent(c);
            const cb::BlockStyle* character = c.block_style(restored.block_style);
            const std::optional<cb::BlockStyle> kept = character ? std::optional(*character) : std::nullopt;
            c.pop_style();
            c.push_style(restored.tag, &p, kept ? &*kept : nullptr);
        }
        walk.flags &= ~(walk_flag::IndentSet | walk_flag::BlockOpened);
    }
    // The transform of the level now current resumes. For example, closing an uppercase span
    // inside a capitalized block sets text_transform back to 1.
    const std::uint32_t restored = c.current_tag;
    walk.text_transform = has(restored, LevelFlag::Capitalize) ? 1
                          : has(restored, LevelFlag::Uppercase)  ? 2
                          : has(restored, LevelFlag::Lowercase)  ? 3
                                                                 : 0;
    // InLink clears when the a element closes, whether or not it had an href.
    if (k == kind::a) walk.flags &= ~walk_flag::InLink;
    return {};
}

}  // namespace

bool styled_element(ElementKind k) {
    // Elements whose style is applied; a linear search suffices for this short list.
    static constexpr ElementKind kStyled[] = {
        kind::a, kind::abbr, kind::acronym, kind::address, kind::b, kind::basefont, kind::big, kind::blockquote,
        kind::body, kind::br, kind::caption, kind::center, kind::cite, kind::code, kind::col, kind::colgroup, kind::dd,
        kind::del, kind::dfn, kind::dir, kind::div, kind::dl, kind::dt, kind::em, kind::font, kind::h1, kind::h2,
        kind::h3, kind::h4, kind::h5, kind::h6, kind::hr, kind::i, kind::image, kind::img, kind::ins, kind::kbd,
        kind::li, kind::menu, kind::ol, kind::p, kind::pre, kind::q, kind::s, kind::samp, kind::select, kind::small,
        kind::span, kind::strike, kind::strong, kind::sub, kind::sup, kind::table, kind::tbody, kind::td, kind::tfoot,
        kind::th, kind::thead, kind::tr, kind::tt, kind::u, kind::ul, kind::var};
    return std::find(std::begin(kStyled), std::end(kStyled), k) != std::end(kStyled);
}

std::uint32_t read_block_entry(const std::vector<cb::BlockRecord>& blocks, std::uint32_t handle, cb::BlockRecord& entry) {
    // A handle is a byte offset and must be a multiple of kBlockRecordSize, so handle 2·size reads
    // entry 2. A negative or misaligned handle gives all ones, and one past the end gives
    // STATUS_BLOCK_PAST_END.
    if (static_cast<std::int32_t>(handle) < 0 || handle % cb::kBlockRecordSize != 0) return 0xFFFFFFFFu;
    if (handle / cb::kBlockRecordSize >= blocks.size()) return cb::STATUS_BLOCK_PAST_END;
    entry = blocks[handle / cb::kBlockRecordSize];
    return 0;
}

std::uint32_t write_block_entry(std::vector<cb::BlockRecord>& blocks, std::uint32_t handle, const cb::BlockRecord& values) {
    if (static_cast<std::int32_t>(handle) < 0 || handle % cb::kBlockRecordSize != 0) return 0xFFFFFFFFu;
    if (handle / cb::kBlockRecordSize >= blocks.size()) return cb::STATUS_BLOCK_PAST_END;
    cb::BlockRecord& e = blocks[handle / cb::kBlockRecordSize];
    // The existing next_sibling link survives the overwrite, so rewriting an entry's fields never
    // rewires the sibling chain.
    const std::int32_t first = e.next_sibling;
    e = values;
    e.next_sibling = first;
    return 0;
}

Result<void> apply_computed_style(WalkState& walk, cb::Converter& c, const css::engine::StyleEngine& engine,
                             std::span<const NodeStyle> styles, std::span<const DomNode> nodes, std::uint32_t node,
                             ElementKind k, bool closing) {
    // A record is needed only to open an element, or to close a br, whose display decides whether
    // closing does anything.
    const ComputedStyle* record = nullptr;
    std::vector<std::uint32_t> families;
    if (!closing || k == kind::br) {
        // The node must have a stored style whose record has exactly 80 slots; anything else is
        // refused.
        if (node < styles.size() && styles[node].present)
            if (const auto* stored = engine.style_store.find(styles[node].handle); stored && stored->slot_count == 80)
                record = &stored->style;
        if (!record) return HtmlError::refusal(kLabel, kTextNoRecord);
        // An unreadable font-family list is refused rather than read past the stream.
        auto read = generic_families(*record, engine.declared.list_stream.bytes());
        if (!read) return HtmlError::refusal(kLabel, "the font-family list cannot be read");
        families = std::move(*read);
    }
    // With no record, or a display slot holding another kind, the code is 0, and opening falls to
    // open_element's default case.
    const auto display = static_cast<DisplayCode>(
        record && kind_of(*record, SlotId::Display) == vkind::Display ? code_of(*record, SlotId::Display) : 0);
    // An inline br does nothing when opening or when closing.
    if (k == kind::br && display == DisplayCode::Inline) return {};
    if (closing) return close_element(walk, c, k);
    // Set only on opening, before the level is built.
    walk.element_kind = k;
    // families is moved into Open. The record reference stays valid because it points into the
    // engine's store.
    const Open o{*record, std::move(families), k, display,
                 k == kind::a && Dom::find_attribute(nodes, node, "href").has_value()};
    return open_element(o, walk, c);
}

}  // namespace dom

/*
 * Turns the value events of one declaration into typed entries in the slots of a DeclaredValues
 * record. start_property looks the property up, resets the per-declaration parser state and sends
 * a Start event. dispatch_value then handles !important and a top-level inherit itself and passes
 * every other event to parse, which routes it by property id to small parsers that write slots
 * through set and its variants. Shorthands offer each value to every part they cover, and each
 * part takes only what it accepts. Properties with several values keep their progress in d.state
 * (side counts, pending texts, function parts, scratch entries). Texts and list items go to
 * text_stream and list_stream, and the slot refers to them by length or count plus an offset.
 */
#include "css/props.h"

#include "css/fold.h"

#include <algorithm>
#include <span>
#include <vector>

namespace css::props {

namespace {

namespace kind = values::kind;
using values::Number;
using values::SlotId;
using values::put_u32;
using values::Rgb;

// Evaluated at compile time, so keyword and property ids can serve as case labels.
consteval std::uint32_t kw(std::string_view name) { return values::keyword(name); }
consteval std::uint32_t P(std::string_view name) { return property(name); }

// Returned whenever a text or list stream has no room for an append.
constexpr std::int32_t kNoRoom = static_cast<std::int32_t>(streams::kStatusNoRoom);
// Marks a KeyCode whose kind carries no payload.
constexpr std::uint32_t kNoCode = 0xffffffffu;  // a kind without payload

// find_property looks names up in PROPERTY_NAMES under case folding, which needs the table sorted
// in folded order; this is checked at compile time.
static_assert(sorted_folded(PROPERTY_NAMES, kSelf));

// ---- slots a property covers -----------------------------------------------------

// Up to twelve slots (border covers every side of three boxes).
struct Slots {
    // Only the first n entries are in use; begin and end span just those.
    std::array<SlotId, 12> at{};
    std::uint32_t n = 0;

    Slots() = default;
    Slots(std::initializer_list<SlotId> list) {
        for (const auto s : list) at[n++] = s;
    }
    const SlotId* begin() const { return at.data(); }
    const SlotId* end() const { return at.data() + n; }
};

// Names that kInfo marks unsupported; dispatch_value ignores every event of a declaration using
// one.
constexpr std::array<std::string_view, 29> kUnsupported = {
    "azimuth",      "cue",        "cue-after",         "cue-before",     "cursor",      "elevation",
    "marks",        "orphans",    "page",              "page-break-after", "page-break-before",
    "page-break-inside", "pause", "pause-after",       "pause-before",   "pitch",       "pitch-range",
    "play-during",  "richness",   "size",              "speak",          "speak-header", "speak-numeral",
    "speak-punctuation", "speech-rate", "stress",      "voice-family",   "volume",      "widows",
};

struct PropertyInfo {
    bool supported = false;
    SlotId slot{};  // of a one-slot property, 0 for the others
};

// The one-slot properties are those the slot table names.
const std::array<PropertyInfo, PROPERTY_NAMES.size() + 1> kInfo = [] {
    // Entry 0 stands for no property, because property ids start at 1, and it stays unsupported;
    // every listed property starts out supported.
    std::array<PropertyInfo, PROPERTY_NAMES.size() + 1> info{};
    for (std::size_t i = 1; i < info.size(); ++i) info[i].supported = true;
    for (const auto name : kUnsupported) info[property_or_zero(name)].supported = false;
    // Each slot in the slot table is given to the property it names, so shorthands, which the
    // table does not name, keep slot 0.
    for (std::uint32_t slot = 1; slot < values::kSlotCount; ++slot)
        info[property_or_zero(values::SLOTS[slot].property)].slot = static_cast<SlotId>(slot);
    return info;
}();

using Sides = std::array<SlotId, 4>;
// The top slot and the three derived from it by side_slot, in the order box_targets uses: indices
// 1 and 3 are the pair that the second value of a box sets.
constexpr Sides sides_from(SlotId top) {
    return {top, values::side_slot(top, 1), values::side_slot(top, 2), values::side_slot(top, 3)};
}
constexpr Sides kMarginSides = sides_from(SlotId::MarginTop);
constexpr Sides kPaddingSides = sides_from(SlotId::PaddingTop);
constexpr Sides kWidthSides = sides_from(SlotId::BorderTopWidth);
constexpr Sides kColourSides = sides_from(SlotId::BorderTopColor);
constexpr Sides kStyleSides = sides_from(SlotId::BorderTopStyle);

Slots sides(const Sides& s) { return {s[0], s[1], s[2], s[3]}; }

// Lists the slots a property writes, which is how !important and inherit reach every part of a
// shorthand. border gives all twelve: four widths, four colours and four styles. The per-side
// borders give width, colour and style in that order, which parse relies on.
Slots covered(std::uint32_t p) {
    switch (p) {
    case P("margin"): return sides(kMarginSides);
    case P("padding"): return sides(kPaddingSides);
    case P("border-width"): return sides(kWidthSides);
    case P("border-color"): return sides(kColourSides);
    case P("border-style"): return sides(kStyleSides);
    case P("border"): {
        Slots all;
        for (const Sides* box : {&kWidthSides, &kColourSides, &kStyleSides})
            for (const SlotId side : *box) all.at[all.n++] = side;
        return all;
    }
    case P("border-top"): return {SlotId::BorderTopWidth, SlotId::BorderTopColor, SlotId::BorderTopStyle};
    case P("border-right"): return {SlotId::BorderRightWidth, SlotId::BorderRightColor, SlotId::BorderRightStyle};
    case P("border-bottom"): return {SlotId::BorderBottomWidth, SlotId::BorderBottomColor, SlotId::BorderBottomStyle};
    case P("border-left"): return {SlotId::BorderLeftWidth, SlotId::BorderLeftColor, SlotId::BorderLeftStyle};
    case P("outline"): return {SlotId::OutlineColor, SlotId::OutlineStyle, SlotId::OutlineWidth};
    case P("list-style"): return {SlotId::ListStyleType, SlotId::ListStyleImage, SlotId::ListStylePosition};
    case P("background"):
        return {SlotId::BackgroundColor, SlotId::BackgroundImage, SlotId::BackgroundRepeat, SlotId::BackgroundAttachment,
                SlotId::BackgroundPosition};
    case P("font"):
        return {SlotId::LineHeight, SlotId::FontFamily,  SlotId::FontStyle, SlotId::FontVariant,
                SlotId::FontWeight, SlotId::FontStretch, SlotId::FontSize,  SlotId::FontSizeAdjust};
    // A longhand gets its one slot; a property without a slot covers nothing.
    default: return index(kInfo[p].slot) ? Slots{kInfo[p].slot} : Slots{};
    }
}

// ---- writing slots ---------------------------------------------------------------

void set(DeclaredValues& d, SlotId slot, std::uint32_t k, std::span<const std::uint8_t> payload = {}) {
    // Slots outside the record are ignored.
    const std::uint32_t i = index(slot);
    if (i >= d.slot_count || i >= values::kSlotCount) return;
    // Each write marks the slot set and replaces its kind and payload, so a later value in the
    // same declaration overrides an earlier one.
    d.flags[i] |= kSet;
    d.record.kinds[i] = k;
    d.record.write(values::SLOTS[i].offset, payload);
    // Values from a style attribute get the fixed style-attribute weight instead of a rule's
    // weight.
    if (d.style_attribute_mode) d.weights[i] = kStyleAttributeWeight;
}

void set_code(DeclaredValues& d, SlotId slot, std::uint32_t k, std::uint32_t code) {
    // A code of kNoCode writes the kind with an empty payload.
    if (code == kNoCode) return set(d, slot, k);
    std::array<std::uint8_t, 4> b{};
    put_u32(b.data(), code);
    set(d, slot, k, b);
}

void set_number(DeclaredValues& d, SlotId slot, const Number& n) {
    set(d, slot, kind::Number, values::number_bytes(n));
}

void set_colour(DeclaredValues& d, SlotId slot, Rgb c) {
    const std::array<std::uint8_t, 3> b = {c.red, c.green, c.blue};
    set(d, slot, kind::Colour, b);
}

// Eight bytes holding two u32s; lists use it as (item count, offset of the first item).
void set_pair(DeclaredValues& d, SlotId slot, std::uint32_t k, std::uint32_t first, std::uint32_t second) {
    std::array<std::uint8_t, 8> b{};
    put_u32(b.data(), first);
    put_u32(b.data() + 4, second);
    set(d, slot, k, b);
}

// ---- keyword values -------------------------------------------------------------

struct KeyCode {
    std::uint32_t keyword;
    std::uint32_t kind;
    std::uint32_t code;  // kNoCode for a kind without payload
};

// The values a simple property accepts: any number when numbers is set, plus the listed keywords.
struct Simple {
    bool numbers;  // any number is taken as given
    std::span<const KeyCode> keywords;
};

constexpr KeyCode kAutoWord{kw("auto"), kind::Auto, kNoCode};
constexpr KeyCode kNoneWord{kw("none"), kind::None, kNoCode};
constexpr KeyCode kNormalWord{kw("normal"), kind::Normal, kNoCode};

constexpr std::array<KeyCode, 1> kAuto = {kAutoWord};
constexpr std::array<KeyCode, 1> kNone = {kNoneWord};
constexpr std::array<KeyCode, 1> kNormal = {kNormalWord};
constexpr std::array<KeyCode, 2> kAttachment = {{{kw("scroll"), kind::Attachment, 1}, {kw("fixed"), kind::Attachment, 2}}};
constexpr std::array<KeyCode, 4> kRepeat = {{
    {kw("repeat"), kind::Repeat, 1},
    {kw("repeat-x"), kind::Repeat, 2},
    {kw("repeat-y"), kind::Repeat, 3},
    {kw("no-repeat"), kind::Repeat, 4},
}};
constexpr std::array<KeyCode, 10> kBorderStyle = {{
    {kw("hidden"), kind::BorderStyle, 1},
    {kw("dotted"), kind::BorderStyle, 2},
    {kw("dashed"), kind::BorderStyle, 3},
    {kw("solid"), kind::BorderStyle, 4},
    {kw("double"), kind::BorderStyle, 5},
    {kw("groove"), kind::BorderStyle, 6},
    {kw("ridge"), kind::BorderStyle, 7},
    {kw("inset"), kind::BorderStyle, 8},
    {kw("outset"), kind::BorderStyle, 9},
    kNoneWord,
}};
constexpr std::array<KeyCode, 3> kBorderWidth = {{
    {kw("thin"), kind::BorderWidth, 1},
    {kw("medium"), kind::BorderWidth, 2},
    {kw("thick"), kind::BorderWidth, 3},
}};
// border-collapse reuses the Visibility kind, and collapse gets code 3 here, the same as in
// kVisibility.
constexpr std::array<KeyCode, 2> kCollapse = {
    {{kw("collapse"), kind::Visibility, 3}, {kw("separate"), kind::Visibility, 4}}};
// kind::Keyword codes are shared across tables: 1 to 4 for positions, 5 and 6 for list positions,
// and 7 to 11 for the position words, also used by background_position. So one code always names
// one word.
constexpr std::array<KeyCode, 4> kCaptionSide = {{
    {kw("top"), kind::Keyword, 7},
    {kw("bottom"), kind::Keyword, 8},
    {kw("left"), kind::Keyword, 10},
    {kw("right"), kind::Keyword, 11},
}};
constexpr std::array<KeyCode, 4> kClear = {
    {{kw("left"), kind::Clear, 1}, {kw("right"), kind::Clear, 2}, {kw("both"), kind::Clear, 3}, kNoneWord}};
constexpr std::array<KeyCode, 2> kDirection = {{{kw("ltr"), kind::Direction, 1}, {kw("rtl"), kind::Direction, 2}}};
constexpr std::array<KeyCode, 17> kDisplay = {{
    {kw("inline"), kind::Display, 1},
    {kw("block"), kind::Display, 2},
    {kw("list-item"), kind::Display, 3},
    {kw("run-in"), kind::Display, 4},
    {kw("compact"), kind::Display, 5},
    {kw("marker"), kind::Display, 6},
    {kw("table"), kind::Display, 7},
    {kw("inline-table"), kind::Display, 8},
    {kw("table-row-group"), kind::Display, 9},
    {kw("table-header-group"), kind::Display, 10},
    {kw("table-footer-group"), kind::Display, 11},
    {kw("table-row"), kind::Display, 12},
    {kw("table-column-group"), kind::Display, 13},
    {kw("table-column"), kind::Display, 14},
    {kw("table-cell"), kind::Display, 15},
    {kw("table-caption"), kind::Display, 16},
    kNoneWord,
}};
constexpr std::array<KeyCode, 2> kEmptyCells = {{{kw("show"), kind::Visibility, 5}, {kw("hide"), kind::Visibility, 6}}};
constexpr std::array<KeyCode, 3> kFloat = {{{kw("left"), kind::Float, 1}, {kw("right"), kind::Float, 2}, kNoneWord}};
constexpr std::array<KeyCode, 9> kFontSize = {{
    {kw("xx-small"), kind::FontSize, 11},
    {kw("x-small"), kind::FontSize, 12},
    {kw("small"), kind::FontSize, 13},
    {kw("medium"), kind::FontSize, 14},
    {kw("large"), kind::FontSize, 15},
    {kw("x-large"), kind::FontSize, 16},
    {kw("xx-large"), kind::FontSize, 17},
    {kw("smaller"), kind::FontSize, 18},
    {kw("larger"), kind::FontSize, 19},
}};
// font-stretch shares the FontSize kind, with codes 1 to 10 kept below font-size's 11 to 19, so
// the two never collide.
constexpr std::array<KeyCode, 11> kFontStretch = {{
    {kw("wider"), kind::FontSize, 1},
    {kw("narrower"), kind::FontSize, 2},
    {kw("ultra-condensed"), kind::FontSize, 3},
    {kw("extra-condensed"), kind::FontSize, 4},
    {kw("condensed"), kind::FontSize, 5},
    {kw("semi-condensed"), kind::FontSize, 6},
    {kw("semi-expanded"), kind::FontSize, 7},
    {kw("expanded"), kind::FontSize, 8},
    {kw("extra-expanded"), kind::FontSize, 9},
    {kw("ultra-expanded"), kind::FontSize, 10},
    kNormalWord,
}};
// The Font kind's codes are disjoint too: style 1 and 2, variant 3, weight words 4 to 6, and
// numeric weights 7 to 15 from weight_code.
constexpr std::array<KeyCode, 3> kFontStyle = {{{kw("italic"), kind::Font, 1}, {kw("oblique"), kind::Font, 2}, kNormalWord}};
constexpr std::array<KeyCode, 2> kFontVariant = {{{kw("small-caps"), kind::Font, 3}, kNormalWord}};
constexpr std::array<KeyCode, 4> kFontWeight = {
    {{kw("bold"), kind::Font, 4}, {kw("bolder"), kind::Font, 5}, {kw("lighter"), kind::Font, 6}, kNormalWord}};
constexpr std::array<KeyCode, 2> kListPosition = {{{kw("inside"), kind::Keyword, 5}, {kw("outside"), kind::Keyword, 6}}};
constexpr std::array<KeyCode, 21> kListType = {{
    {kw("disc"), kind::ListStyleType, 1},
    {kw("circle"), kind::ListStyleType, 2},
    {kw("square"), kind::ListStyleType, 3},
    {kw("decimal"), kind::ListStyleType, 4},
    {kw("decimal-leading-zero"), kind::ListStyleType, 5},
    {kw("lower-roman"), kind::ListStyleType, 6},
    {kw("upper-roman"), kind::ListStyleType, 7},
    {kw("lower-greek"), kind::ListStyleType, 8},
    {kw("lower-alpha"), kind::ListStyleType, 9},
    {kw("lower-latin"), kind::ListStyleType, 10},
    {kw("upper-alpha"), kind::ListStyleType, 11},
    {kw("upper-latin"), kind::ListStyleType, 12},
    {kw("hebrew"), kind::ListStyleType, 13},
    {kw("armenian"), kind::ListStyleType, 14},
    {kw("georgian"), kind::ListStyleType, 15},
    {kw("cjk-ideographic"), kind::ListStyleType, 16},
    {kw("hiragana"), kind::ListStyleType, 17},
    {kw("katakana"), kind::ListStyleType, 18},
    {kw("hiragana-iroha"), kind::ListStyleType, 19},
    {kw("katakana-iroha"), kind::ListStyleType, 20},
    kNoneWord,
}};
constexpr std::array<KeyCode, 4> kOverflow = {{
    {kw("visible"), kind::Overflow, 1},
    {kw("hidden"), kind::Overflow, 2},
    {kw("scroll"), kind::Overflow, 3},
    kAutoWord,
}};
constexpr std::array<KeyCode, 4> kPosition = {{
    {kw("static"), kind::Keyword, 1},
    {kw("relative"), kind::Keyword, 2},
    {kw("absolute"), kind::Keyword, 3},
    {kw("fixed"), kind::Keyword, 4},
}};
constexpr std::array<KeyCode, 2> kTableLayout = {{{kw("fixed"), kind::Keyword, 4}, kAutoWord}};
constexpr std::array<KeyCode, 4> kTextAlign = {{
    {kw("left"), kind::TextAlign, 1},
    {kw("right"), kind::TextAlign, 2},
    {kw("center"), kind::TextAlign, 3},
    {kw("justify"), kind::TextAlign, 4},
}};
constexpr std::array<KeyCode, 4> kTransform = {{
    {kw("capitalize"), kind::Transform, 1},
    {kw("uppercase"), kind::Transform, 2},
    {kw("lowercase"), kind::Transform, 3},
    kNoneWord,
}};
constexpr std::array<KeyCode, 3> kBidi = {{{kw("embed"), kind::Bidi, 1}, {kw("bidi-override"), kind::Bidi, 2}, kNormalWord}};
constexpr std::array<KeyCode, 8> kVerticalAlign = {{
    {kw("baseline"), kind::VerticalAlign, 1},
    {kw("sub"), kind::VerticalAlign, 2},
    {kw("super"), kind::VerticalAlign, 3},
    {kw("top"), kind::VerticalAlign, 4},
    {kw("text-top"), kind::VerticalAlign, 5},
    {kw("middle"), kind::VerticalAlign, 6},
    {kw("bottom"), kind::VerticalAlign, 7},
    {kw("text-bottom"), kind::VerticalAlign, 8},
}};
constexpr std::array<KeyCode, 3> kVisibility = {
    {{kw("visible"), kind::Visibility, 1}, {kw("hidden"), kind::Visibility, 2}, {kw("collapse"), kind::Visibility, 3}}};
constexpr std::array<KeyCode, 3> kWhiteSpace = {
    {{kw("pre"), kind::WhiteSpace, 1}, {kw("nowrap"), kind::WhiteSpace, 2}, kNormalWord}};

// Takes a number or one of the keywords into every slot of `slots`.
bool take(DeclaredValues& d, const Slots& slots, const Simple& s, Event e, const Value& v) {
    // Returns whether the value was taken; the box counters and the font shorthand depend on that.
    // A number goes into every slot, but only when numbers are accepted.
    if (e == Event::Number) {
        if (!s.numbers) return false;
        for (const auto slot : slots) set_number(d, slot, v.number);
        return true;
    }
    // An identifier with keyword 0 is not a known keyword and is never taken.
    if (e != Event::Identifier || v.keyword == 0) return false;
    for (const auto& k : s.keywords) {
        if (k.keyword != v.keyword) continue;
        for (const auto slot : slots) set_code(d, slot, k.kind, k.code);
        return true;
    }
    return false;
}

enum class ColourWords { Transparent, Plain, Invert };

// Accepts a colour token, a string that colour_string reads as a colour, or a colour keyword.
// transparent and invert are written as payload-free kinds, and only where words allows them.
bool take_colour(DeclaredValues& d, const Slots& slots, ColourWords words, Event e, const Value& v) {
    std::optional<Rgb> c;
    if (e == Event::Colour) c = v.rgb;
    else if (e == Event::String) c = values::colour_string(v.text);
    else if (e == Event::Identifier) {
        c = values::keyword_colour(v.keyword);
        const bool transparent = words == ColourWords::Transparent && v.keyword == kw("transparent");
        const bool invert = words == ColourWords::Invert && v.keyword == kw("invert");
        if (transparent || invert) {
            for (const auto slot : slots) set(d, slot, transparent ? kind::Transparent : kind::Invert);
            return true;
        }
    }
    if (!c) return false;
    for (const auto slot : slots) set_colour(d, slot, *c);
    return true;
}

// Part of a box: the first accepted value sets all four sides, the second
// right and left, the third bottom, the fourth left.
Slots box_targets(const Sides& s, std::uint32_t accepted) {
    // Example: margin 1px 2px 3px sets all four sides to 1px, then right and left to 2px, then
    // bottom to 3px; a fifth value sets nothing.
    switch (accepted) {
    case 0: return sides(s);
    case 1: return {s[1], s[3]};
    case 2: return {s[2]};
    case 3: return {s[3]};
    default: return {};
    }
}

enum class Box { Width, Colour, Style };

// Offers a value to one side parser (`slots`) or to a whole box.
bool take_border(DeclaredValues& d, Box part, const Slots& slots, Event e, const Value& v) {
    // Width accepts numbers and thin, medium or thick; colour also accepts transparent; style
    // accepts only its keywords.
    switch (part) {
    case Box::Width: return take(d, slots, {true, kBorderWidth}, e, v);
    case Box::Colour: return take_colour(d, slots, ColourWords::Transparent, e, v);
    case Box::Style: return take(d, slots, {false, kBorderStyle}, e, v);
    }
    return false;
}

// Each border part counts its own accepted values in box_counts, so in border 1px solid red the
// width, style and colour each set all four sides. Every value is offered to all three parts, and
// only a part that takes it advances its count.
void box(DeclaredValues& d, Box part, Event e, const Value& v) {
    static constexpr std::array<const Sides*, 3> kSides = {&kWidthSides, &kColourSides,
                                                                                   &kStyleSides};
    const auto i = static_cast<std::size_t>(part);
    auto& accepted = d.state.box_counts[i];
    if (take_border(d, part, box_targets(*kSides[i], accepted), e, v)) ++accepted;
}

// margin and padding count in box_counts[0]; the count starts at zero for each declaration because
// start_property clears the state.
void box_of(DeclaredValues& d, const Sides& s, const Simple& accepts, Event e, const Value& v) {
    auto& accepted = d.state.box_counts[0];
    if (take(d, box_targets(s, accepted), accepts, e, v)) ++accepted;
}

// ---- texts and lists ---------------------------------------------------------------

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Appends a text; writes its length and offset into `at` (8 bytes).
bool put_text(DeclaredValues& d, std::string_view text, std::uint8_t* at) {
    // Nothing is written to at when the text stream has no room.
    const auto offset = d.text_stream.append(bytes_of(text));
    if (!offset) return false;
    // Layout: the length first, then the offset in text_stream.
    put_u32(at, static_cast<std::uint32_t>(text.size()));
    put_u32(at + 4, *offset);
    return true;
}

std::int32_t set_text(DeclaredValues& d, SlotId slot, std::uint32_t k, std::string_view text) {
    std::array<std::uint8_t, 8> b{};
    if (!put_text(d, text, b.data())) return kNoRoom;
    set(d, slot, k, b);
    return 0;
}

std::int32_t append_item(DeclaredValues& d, SlotId slot, std::span<const std::uint8_t> item) {
    // Each item is appended to list_stream, and the slot is rewritten as (count so far, list
    // start). After three family items it reads (3, the offset that start_list recorded).
    if (!d.list_stream.append(item)) return kNoRoom;
    ++d.state.list_count;
    set_pair(d, slot, kind::List, d.state.list_count, d.state.list_offset);
    return 0;
}

// start calls this for list properties before any item arrives, so list_offset points at the first
// item.
void start_list(DeclaredValues& d) {
    d.state.list_count = 0;
    d.state.list_offset = d.list_stream.position();
}

// 0 means the keyword names no generic family.
std::uint32_t generic_family(std::uint32_t keyword) {
    switch (keyword) {
    case kw("serif"): return 1;
    case kw("sans-serif"): return 2;
    case kw("cursive"): return 3;
    case kw("fantasy"): return 4;
    case kw("monospace"): return 5;
    default: return 0;
    }
}

// A string or an identifier becomes one family item (several words are several items).
std::int32_t family_item(DeclaredValues& d, Event e, const Value& v) {
    // Other events, such as the separating operators, add nothing.
    if (e != Event::String && e != Event::Identifier) return 0;
    std::array<std::uint8_t, kFamilyItemSize> item{};
    const std::uint32_t generic = e == Event::Identifier ? generic_family(v.keyword) : 0;
    if (generic) {
        put_u32(&item[0], kind::Generic);
        put_u32(&item[4], generic);
    } else {
        put_u32(&item[0], kind::Text);
        if (!put_text(d, v.text, &item[4])) return kNoRoom;
    }
    return append_item(d, SlotId::FontFamily, item);
}

// Item layout: the pending name's text reference at 0 and the value at 8.
std::int32_t counter_item(DeclaredValues& d, SlotId slot, std::uint32_t value) {
    std::array<std::uint8_t, kCounterItemSize> item{};
    if (!put_text(d, d.state.pending_text, &item[0])) return kNoRoom;
    put_u32(&item[8], value);
    d.state.pending = false;
    return append_item(d, slot, item);
}

// Names and values pair up: a b 3 gives the items (a, 0) and (b, 3), because a name followed by
// another name gets 0. none flushes any pending name first, then sets the slot to None.
std::int32_t counters(DeclaredValues& d, SlotId slot, Event e, const Value& v) {
    auto& s = d.state;
    if (e == Event::Identifier) {
        if (s.pending)
            if (const auto r = counter_item(d, slot, 0); r < 0) return r;
        if (v.keyword == kw("none")) {
            set(d, slot, kind::None);
            return 0;
        }
        s.pending = true;
        s.pending_text = v.text;
    } else if (e == Event::Number && s.pending) {
        const std::uint32_t n = v.number.integer;
        // A negative value is stored as its two's-complement u32.
        return counter_item(d, slot, v.number.negative ? 0u - n : n);
    }
    return 0;
}

// Strings pair up as open and close marks: the first of a pair waits in pending_text, and the
// second writes one item holding both texts.
std::int32_t quotes(DeclaredValues& d, Event e, const Value& v) {
    auto& s = d.state;
    if (e == Event::Identifier && v.keyword == kw("none")) {
        set(d, SlotId::Quotes, kind::None);
    } else if (e == Event::String && !s.pending) {
        s.pending = true;
        s.pending_text = v.text;
    } else if (e == Event::String) {
        std::array<std::uint8_t, kQuotesItemSize> item{};
        if (!put_text(d, s.pending_text, &item[0]) || !put_text(d, v.text, &item[8])) return kNoRoom;
        s.pending = false;
        return append_item(d, SlotId::Quotes, item);
    }
    return 0;
}

// ---- content ---------------------------------------------------------------------

// Item 7's quote codes.
std::uint32_t quote_code(std::uint32_t keyword) {
    switch (keyword) {
    case kw("open-quote"): return 1;
    case kw("close-quote"): return 2;
    case kw("no-open-quote"): return 3;
    case kw("no-close-quote"): return 4;
    default: return 0;
    }
}

// The style of counter() and counters(): list-style-type, none or inherit; an
// unknown name, or none given, is disc.
void put_counter_style(std::uint8_t* at, const ParserState& s, std::uint32_t part) {
    // Defaults to ListStyleType code 1 when no style part is given or the name is not in
    // kListType; the kind test skips that table's none entry.
    std::uint32_t k = kind::ListStyleType, code = 1;
    if (part < s.parts) {
        const std::uint32_t word = s.part_keywords[part];
        if (word == kw("none")) {
            k = kind::None;
            code = 0;
        } else if (word == kw("inherit")) {
            k = kind::Inherit;
            code = 0;
        } else {
            for (const auto& t : kListType)
                if (t.keyword == word && t.kind == kind::ListStyleType) code = t.code;
        }
    }
    put_u32(at, k);
    put_u32(at + 4, code);
}

// Runs at the function's closing event. Nothing is appended when a part was invalid, a separator
// was left dangling, or no part came.
std::int32_t finish_content_function(DeclaredValues& d) {
    const auto& s = d.state;
    if (!s.function_valid || s.expect_part || s.parts == 0) return 0;
    auto is = [&](std::uint32_t i, Event e) { return s.part_events[i] == e; };
    std::array<std::uint8_t, kContentItemSize> item{};
    std::uint32_t k = 0;
    // Example: counters(item, ".", lower-roman) gives item kind 11, the name's text at 4, the
    // separator's text at 12 and style ListStyleType 6 at 20.
    if (s.function_keyword == kw("attr") && s.parts == 1 && is(0, Event::Identifier)) {
        k = 9;
    } else if (s.function_keyword == kw("counter") && s.parts <= 2 && is(0, Event::Identifier) &&
               (s.parts == 1 || is(1, Event::Identifier))) {
        k = 10;
        put_counter_style(&item[20], s, 1);
    } else if (s.function_keyword == kw("counters") && s.parts >= 2 && is(0, Event::Identifier) &&
               is(1, Event::String) && (s.parts == 2 || is(2, Event::Identifier))) {
        k = 11;
        if (!put_text(d, s.part_texts[1], &item[12])) return kNoRoom;
        put_counter_style(&item[20], s, 2);
    } else {
        return 0;  // a function with the wrong parts appends nothing
    }
    put_u32(&item[0], k);
    if (!put_text(d, s.part_texts[0], &item[4])) return kNoRoom;
    return append_item(d, SlotId::Content, item);
}

std::int32_t content(DeclaredValues& d, Event e, const Value& v) {
    auto& s = d.state;
    if (s.function_depth == 0) {
        std::array<std::uint8_t, kContentItemSize> item{};
        // At the top level, strings and addresses become text items, quote words become QuoteMark
        // items, and a function starts collecting its parts.
        if (e == Event::String || e == Event::Address) {
            put_u32(&item[0], e == Event::String ? kind::Text : kind::Address);
            if (!put_text(d, v.text, &item[4])) return kNoRoom;
            return append_item(d, SlotId::Content, item);
        }
        if (e == Event::Identifier && quote_code(v.keyword)) {
            put_u32(&item[0], kind::QuoteMark);
            put_u32(&item[4], quote_code(v.keyword));
            return append_item(d, SlotId::Content, item);
        }
        if (e == Event::Function) {
            const bool known = v.keyword == kw("attr") || v.keyword == kw("counter") || v.keyword == kw("counters");
            // An unknown function gets keyword 0, so everything inside it is skipped.
            s.function_keyword = known ? v.keyword : 0;
            s.function_valid = known;
            s.expect_part = true;
            s.parts = 0;
        }
        return 0;
    }
    // dispatch_value raises function_depth only after parse, so a function's parts arrive at depth
    // 1. The contents of nested functions arrive at depth 2 or more and are ignored.
    if (s.function_depth > 1 || s.function_keyword == 0) return 0;
    // Inside attr(), counter() or counters(): parts separated by commas.
    switch (e) {
    case Event::FunctionEnd: return finish_content_function(d);
    case Event::Operator:
        // Only operator code 32 separates parts, and only after a part; a leading or doubled
        // separator, or any other operator, invalidates the function.
        if (v.operator_code != 32 || s.expect_part) s.function_valid = false;
        s.expect_part = true;
        return 0;
    case Event::Identifier:
    case Event::String:
        // At most three parts are kept; a fourth part, or two parts with no separator between
        // them, invalidates the function.
        if (!s.expect_part || s.parts >= 3) {
            s.function_valid = false;
            return 0;
        }
        s.part_events[s.parts] = e;
        s.part_texts[s.parts] = v.text;
        s.part_keywords[s.parts] = v.keyword;
        ++s.parts;
        s.expect_part = false;
        return 0;
    default: s.function_valid = false; return 0;
    }
}

// ---- other parsers with state ------------------------------------------------------

constexpr std::uint32_t kPosTop = 7, kPosBottom = 8, kPosCenter = 9, kPosLeft = 10, kPosRight = 11;

// These codes equal the kind::Keyword codes of the same words in the keyword tables.
std::uint32_t position_code(std::uint32_t keyword) {
    switch (keyword) {
    case kw("top"): return kPosTop;
    case kw("bottom"): return kPosBottom;
    case kw("center"): return kPosCenter;
    case kw("left"): return kPosLeft;
    case kw("right"): return kPosRight;
    default: return 0;
    }
}

// Entries of 28 bytes: a u32 kind and a 24-byte number or keyword.
void put_entry(std::uint8_t* at, std::uint32_t k, const Number& n) {
    put_u32(at, k);
    const auto b = values::number_bytes(n);
    std::copy(b.begin(), b.end(), at + 4);
}
// The keyword code rides in the first field of an otherwise zero Number.
void put_keyword_entry(std::uint8_t* at, std::uint32_t code) { put_entry(at, kind::Keyword, Number{code, 0, 0, 0, 0, 0}); }

// Keeps a horizontal entry at scratch[0] and a vertical one at scratch[28], and rewrites the slot
// with both after every accepted value. Numbers and keywords never mix: once one sort is taken the
// other is ignored, and at most two of either count.
void background_position(DeclaredValues& d, Event e, const Value& v) {
    auto& s = d.state;
    std::uint8_t* h = &s.scratch[0];
    std::uint8_t* w = &s.scratch[28];
    if (e == Event::Number) {
        if (s.keywords > 0 || s.numbers >= 2) return;
        // One number sets the horizontal entry and puts 50% in the vertical one; a second number
        // replaces the vertical entry.
        if (s.numbers == 0) {
            put_entry(h, kind::Number, v.number);
            put_entry(w, kind::Number, Number{3, 2, 0, 50, 0, 0});  // 50 %
        } else {
            put_entry(w, kind::Number, v.number);
        }
        ++s.numbers;
        set(d, SlotId::BackgroundPosition, kind::BackgroundPosition, std::span(s.scratch).first(56));
        return;
    }
    const std::uint32_t code = e == Event::Identifier ? position_code(v.keyword) : 0;
    if (code == 0 || s.numbers > 0 || s.keywords >= 2) return;
    const bool horizontal = code == kPosLeft || code == kPosRight;
    const bool vertical = code == kPosTop || code == kPosBottom;
    // A first keyword fills its own axis and centres the other, and center alone centres both.
    // Example: top left gives vertical top, then horizontal left; center top centres both, then
    // sets vertical top.
    if (s.keywords == 0) {
        put_keyword_entry(h, vertical ? kPosCenter : code);
        put_keyword_entry(w, horizontal ? kPosCenter : code);
        s.first_keyword = code;
    } else {
        const std::uint32_t f = s.first_keyword;
        const bool first_vertical = f == kPosTop || f == kPosBottom;
        const bool first_horizontal = f == kPosLeft || f == kPosRight;
        if ((first_vertical && vertical) || (first_horizontal && horizontal)) return;  // same axis twice
        // A second center goes to the axis the first word left free.
        if (horizontal || (code == kPosCenter && first_vertical)) put_keyword_entry(h, code);
        if (vertical || (code == kPosCenter && first_horizontal)) put_keyword_entry(w, code);
    }
    ++s.keywords;
    set(d, SlotId::BackgroundPosition, kind::BackgroundPosition, std::span(s.scratch).first(56));
}

// One number fills both halves of the pair, and a second replaces only the second half: 2px gives
// (2px, 2px), 2px 3px gives (2px, 3px).
void border_spacing(DeclaredValues& d, Event e, const Value& v) {
    auto& s = d.state;
    if (e != Event::Number || s.numbers >= 2) return;
    const auto b = values::number_bytes(v.number);
    if (s.numbers == 0) std::copy(b.begin(), b.end(), &s.scratch[0]);
    std::copy(b.begin(), b.end(), &s.scratch[24]);
    ++s.numbers;
    set(d, SlotId::BorderSpacing, kind::NumberPair, std::span(s.scratch).first(48));
}

void clip(DeclaredValues& d, Event e, const Value& v) {
    auto& s = d.state;
    // Only rect() is collected; any other function gets keyword 0 and its contents are skipped.
    if (s.function_depth == 0) {
        if (e == Event::Identifier && v.keyword == kw("auto")) set(d, SlotId::Clip, kind::Auto);
        if (e == Event::Function) {
            s.function_keyword = v.keyword == kw("rect") ? v.keyword : 0;
            s.function_valid = true;
            s.parts = 0;
        }
        return;
    }
    if (s.function_depth > 1 || s.function_keyword == 0) {
        if (e == Event::Function) s.function_valid = false;
        return;
    }
    const bool number = e == Event::Number;
    const bool automatic = e == Event::Identifier && v.keyword == kw("auto");
    if (number || automatic) {
        // Parts beyond four are counted but not stored, so the parts != 4 test later drops the
        // value.
        if (s.parts < 4) {
            s.part_keywords[s.parts] = number ? kind::Number : kind::Auto;
            s.part_numbers[s.parts] = number ? v.number : Number{};
        }
        ++s.parts;
    } else if (e == Event::FunctionEnd) {
        // Separators are skipped; the rect is written only from exactly four numbers or autos,
        // each as a 28-byte entry.
        if (!s.function_valid || s.parts != 4) return;
        std::array<std::uint8_t, 112> rect{};
        for (std::uint32_t i = 0; i < 4; ++i) put_entry(&rect[28 * i], s.part_keywords[i], s.part_numbers[i]);
        set(d, SlotId::Clip, kind::Rect, rect);
    } else if (e != Event::Operator) {
        // Any other token inside rect() invalidates it.
        s.function_valid = false;
    }
}

// Writes one shadow from the collected values, which needs at least the two offsets. numbers is
// reset either way, so the next shadow starts fresh.
std::int32_t flush_shadow(DeclaredValues& d) {
    auto& s = d.state;
    const bool complete = s.numbers >= 2;
    s.numbers = 0;
    if (!complete) return 0;
    // Item layout: offsets at 0 and 24, blur kind at 48 and blur at 52, colour kind at 76, and
    // red, green and blue at 80 to 82.
    std::array<std::uint8_t, kShadowItemSize> item{};
    const auto h = values::number_bytes(s.shadow[0]);
    const auto w = values::number_bytes(s.shadow[1]);
    const auto blur = values::number_bytes(s.shadow[2]);
    std::copy(h.begin(), h.end(), &item[0]);
    std::copy(w.begin(), w.end(), &item[24]);
    put_u32(&item[48], s.blur_kind);
    std::copy(blur.begin(), blur.end(), &item[52]);
    put_u32(&item[76], s.colour_kind);
    item[80] = s.colour.red;
    item[81] = s.colour.green;
    item[82] = s.colour.blue;
    return append_item(d, SlotId::TextShadow, item);
}

std::int32_t text_shadow(DeclaredValues& d, Event e, const Value& v) {
    auto& s = d.state;
    switch (e) {
    // Up to three numbers are kept; the third marks the blur as present, and later ones are
    // ignored.
    case Event::Number:
        if (s.numbers < 3) s.shadow[s.numbers] = v.number;
        if (s.numbers == 2) s.blur_kind = kind::Number;
        if (s.numbers < 3) ++s.numbers;
        return 0;
    case Event::Identifier:
        if (v.keyword == kw("none")) set(d, SlotId::TextShadow, kind::None);
        // A colour is taken only from a colour keyword.
        if (const auto c = values::keyword_colour(v.keyword)) {
            s.colour_kind = kind::Colour;
            s.colour = *c;
        }
        return 0;
    // Operator 32 ends one shadow, and End ends the last one.
    case Event::Operator: return v.operator_code == 32 ? flush_shadow(d) : 0;
    case Event::End: return flush_shadow(d);
    default: return 0;
    }
}

// Words combine as bits across the declaration: underline blink gives 1 | 8 = 9, and the slot is
// rewritten after each word.
void text_decoration(DeclaredValues& d, Event e, const Value& v) {
    if (e != Event::Identifier) return;
    std::uint32_t bit = 0;
    switch (v.keyword) {
    case kw("underline"): bit = 1; break;
    case kw("overline"): bit = 2; break;
    case kw("line-through"): bit = 4; break;
    case kw("blink"): bit = 8; break;
    case kw("none"): set(d, SlotId::TextDecoration, kind::None); return;
    default: return;
    }
    d.state.bits |= bit;
    set_code(d, SlotId::TextDecoration, kind::Decoration, d.state.bits);
}

// 100 to 900 in steps of 100, written plainly, as codes 7 to 15.
std::uint32_t weight_code(const Value& v) {
    // Only a plain integer without unit, sign or fraction digits counts. Example: 700 gives 700 /
    // 100 + 6 = 13, while 750, 1000 and +400 give 0.
    const Number& n = v.number;
    if (n.type != lex::code(lex::NumberType::Number) || n.unit != lex::code(lex::Unit::None) || v.sign != lex::Sign::None ||
        n.fraction_digits != 0)
        return 0;
    if (n.integer < 100 || n.integer > 900 || n.integer % 100 != 0) return 0;
    return n.integer / 100 + 6;
}

void font_weight(DeclaredValues& d, Event e, const Value& v) {
    if (e == Event::Number) {
        // A number that is not a valid weight is ignored.
        if (const auto code = weight_code(v)) set_code(d, SlotId::FontWeight, kind::Font, code);
        return;
    }
    take(d, {SlotId::FontWeight}, {false, kFontWeight}, e, v);
}

// none sets the slot to None; only Address events write anything else.
std::int32_t address(DeclaredValues& d, SlotId slot, Event e, const Value& v, bool with_sheet) {
    if (e == Event::Identifier && v.keyword == kw("none")) {
        set(d, slot, kind::None);
        return 0;
    }
    if (e != Event::Address) return 0;
    if (!with_sheet) return set_text(d, slot, kind::Address, v.text);
    // A list image keeps the sheet it came from, so it resolves against that sheet.
    std::vector<std::uint8_t> text(v.text.begin(), v.text.end());
    // The sheet index follows the address text, and the stored length counts it: a 10-byte address
    // is stored as 14 bytes with length 14.
    text.resize(text.size() + 4);
    put_u32(text.data() + v.text.size(), d.current_sheet);
    std::array<std::uint8_t, 8> b{};
    const auto offset = d.text_stream.append(text);
    if (!offset) return kNoRoom;
    put_u32(b.data(), static_cast<std::uint32_t>(text.size()));
    put_u32(b.data() + 4, *offset);
    set(d, slot, kind::Address, b);
    return 0;
}

// Style, variant and weight words go to their own slots; normal and inherit are skipped because
// start already wrote the defaults. A size word, or the first number that is not a weight, sets
// the size, after which numbers are ignored. Other identifiers and strings become family items.
// Example: bold 12px serif gives weight bold, size 12px and the generic family serif.
std::int32_t font(DeclaredValues& d, Event e, const Value& v) {
    auto& s = d.state;
    switch (e) {
    case Event::Identifier:
        switch (v.keyword) {
        case kw("italic"):
        case kw("oblique"): take(d, {SlotId::FontStyle}, {false, kFontStyle}, e, v); return 0;
        case kw("small-caps"): take(d, {SlotId::FontVariant}, {false, kFontVariant}, e, v); return 0;
        case kw("bold"):
        case kw("bolder"):
        case kw("lighter"): take(d, {SlotId::FontWeight}, {false, kFontWeight}, e, v); return 0;
        case kw("normal"):
        case kw("inherit"): return 0;
        default: break;
        }
        if (take(d, {SlotId::FontSize}, {false, kFontSize}, e, v)) {
            s.size_seen = true;
            return 0;
        }
        return family_item(d, e, v);
    case Event::String: return family_item(d, e, v);
    case Event::Number:
        if (s.size_seen) return 0;
        // Before the size, a valid weight number is a weight and any other number is the size.
        if (const auto code = weight_code(v)) {
            set_code(d, SlotId::FontWeight, kind::Font, code);
        } else {
            set_number(d, SlotId::FontSize, v.number);
            s.size_seen = true;
        }
        return 0;
    case Event::Operator:
        if (v.operator_code == 31) s.size_seen = true;  // no line height from the shorthand
        return 0;
    default: return 0;
    }
}

// Runs on the Start event, before any value. font resets every slot it covers: an empty family
// list, Normal for line height, style, variant, weight and stretch, size code 14, and None for the
// size adjustment.
void start(DeclaredValues& d, std::uint32_t p) {
    auto& s = d.state;
    switch (p) {
    case P("font"): {
        start_list(d);
        set_pair(d, SlotId::FontFamily, kind::Normal, 0, s.list_offset);
        for (const SlotId slot :
             {SlotId::LineHeight, SlotId::FontStyle, SlotId::FontVariant, SlotId::FontWeight, SlotId::FontStretch})
            set(d, slot, kind::Normal);
        set_code(d, SlotId::FontSize, kind::FontSize, 14);  // medium
        set(d, SlotId::FontSizeAdjust, kind::None);
        break;
    }
    case P("text-shadow"):
        start_list(d);
        // The declaration starts with blur and colour kinds of None until a value sets them.
        s.blur_kind = kind::None;
        s.colour_kind = kind::None;
        break;
    case P("font-family"):
    case P("counter-reset"):
    case P("counter-increment"):
    case P("quotes"):
    case P("content"): start_list(d); break;
    default: break;
    }
}

// Where a value goes; returns 0 or a negative status.
std::int32_t parse(DeclaredValues& d, std::uint32_t p, Event e, const Value& v) {
    // Offers the value to one slot; the caller does not need to know whether it was taken.
    const auto one = [&](SlotId slot, const Simple& s) {
        take(d, {slot}, s, e, v);
        return 0;
    };
    const Simple numbers{true, {}};
    switch (p) {
    // Shorthands offer every value to each part in turn, and each part ignores what it does not
    // accept.
    case P("background"):
        take_colour(d, {SlotId::BackgroundColor}, ColourWords::Transparent, e, v);
        take(d, {SlotId::BackgroundAttachment}, {false, kAttachment}, e, v);
        take(d, {SlotId::BackgroundRepeat}, {false, kRepeat}, e, v);
        background_position(d, e, v);
        return address(d, SlotId::BackgroundImage, e, v, false);
    case P("background-attachment"): return one(SlotId::BackgroundAttachment, {false, kAttachment});
    case P("background-color"): take_colour(d, {SlotId::BackgroundColor}, ColourWords::Transparent, e, v); return 0;
    case P("background-image"): return address(d, SlotId::BackgroundImage, e, v, false);
    case P("background-position"): background_position(d, e, v); return 0;
    case P("background-repeat"): return one(SlotId::BackgroundRepeat, {false, kRepeat});
    case P("border"):
        box(d, Box::Width, e, v);
        box(d, Box::Colour, e, v);
        box(d, Box::Style, e, v);
        return 0;
    case P("border-top"):
    case P("border-right"):
    case P("border-bottom"):
    case P("border-left"): {
        const Slots c = covered(p);  // width, colour, style of one side
        take_border(d, Box::Width, {c.at[0]}, e, v);
        take_border(d, Box::Colour, {c.at[1]}, e, v);
        take_border(d, Box::Style, {c.at[2]}, e, v);
        return 0;
    }
    case P("border-top-color"):
    case P("border-right-color"):
    case P("border-bottom-color"):
    case P("border-left-color"): take_border(d, Box::Colour, {kInfo[p].slot}, e, v); return 0;
    case P("border-top-style"):
    case P("border-right-style"):
    case P("border-bottom-style"):
    case P("border-left-style"): take_border(d, Box::Style, {kInfo[p].slot}, e, v); return 0;
    case P("border-top-width"):
    case P("border-right-width"):
    case P("border-bottom-width"):
    case P("border-left-width"): take_border(d, Box::Width, {kInfo[p].slot}, e, v); return 0;
    case P("border-color"): box(d, Box::Colour, e, v); return 0;
    case P("border-style"): box(d, Box::Style, e, v); return 0;
    case P("border-width"): box(d, Box::Width, e, v); return 0;
    case P("border-collapse"): return one(SlotId::BorderCollapse, {false, kCollapse});
    case P("border-spacing"): border_spacing(d, e, v); return 0;
    case P("caption-side"): return one(SlotId::CaptionSide, {false, kCaptionSide});
    case P("clear"): return one(SlotId::Clear, {false, kClear});
    case P("clip"): clip(d, e, v); return 0;
    case P("color"): take_colour(d, {SlotId::Color}, ColourWords::Plain, e, v); return 0;
    case P("content"): return content(d, e, v);
    case P("counter-increment"):
    case P("counter-reset"): return counters(d, kInfo[p].slot, e, v);
    case P("direction"): return one(SlotId::Direction, {false, kDirection});
    case P("display"): return one(SlotId::Display, {false, kDisplay});
    case P("empty-cells"): return one(SlotId::EmptyCells, {false, kEmptyCells});
    case P("float"): return one(SlotId::Float, {false, kFloat});
    case P("font"): return font(d, e, v);
    case P("font-family"): return family_item(d, e, v);
    case P("font-size"): return one(SlotId::FontSize, {true, kFontSize});
    case P("font-size-adjust"): return one(SlotId::FontSizeAdjust, {true, kNone});
    case P("font-stretch"): return one(SlotId::FontStretch, {false, kFontStretch});
    case P("font-style"): return one(SlotId::FontStyle, {false, kFontStyle});
    case P("font-variant"): return one(SlotId::FontVariant, {false, kFontVariant});
    case P("font-weight"): font_weight(d, e, v); return 0;
    case P("height"):
    case P("width"):
    case P("top"):
    case P("right"):
    case P("bottom"):
    case P("left"):
    case P("margin-top"):
    case P("margin-right"):
    case P("margin-bottom"):
    case P("margin-left"):
    case P("marker-offset"):
    // These take any number, or auto, into the property's own slot from kInfo.
    case P("z-index"): return one(kInfo[p].slot, {true, kAuto});
    case P("letter-spacing"):
    case P("word-spacing"):
    case P("line-height"): return one(kInfo[p].slot, {true, kNormal});
    case P("max-height"):
    case P("max-width"): return one(kInfo[p].slot, {true, kNone});
    case P("min-height"):
    case P("min-width"):
    case P("padding-top"):
    case P("padding-right"):
    case P("padding-bottom"):
    case P("padding-left"):
    case P("text-indent"): return one(kInfo[p].slot, numbers);
    case P("list-style"):
        take(d, {SlotId::ListStyleType}, {false, kListType}, e, v);
        take(d, {SlotId::ListStylePosition}, {false, kListPosition}, e, v);
        // Identifiers stop before address, so none sets the type through kNoneWord and not the
        // image.
        return e == Event::Identifier ? 0 : address(d, SlotId::ListStyleImage, e, v, true);
    case P("list-style-image"): return address(d, SlotId::ListStyleImage, e, v, true);
    case P("list-style-position"): return one(SlotId::ListStylePosition, {false, kListPosition});
    case P("list-style-type"): return one(SlotId::ListStyleType, {false, kListType});
    case P("margin"): box_of(d, kMarginSides, {true, kAuto}, e, v); return 0;
    case P("padding"): box_of(d, kPaddingSides, numbers, e, v); return 0;
    case P("outline"):
        take_colour(d, {SlotId::OutlineColor}, ColourWords::Invert, e, v);
        take(d, {SlotId::OutlineStyle}, {false, kBorderStyle}, e, v);
        take(d, {SlotId::OutlineWidth}, {true, kBorderWidth}, e, v);
        return 0;
    case P("outline-color"): take_colour(d, {SlotId::OutlineColor}, ColourWords::Invert, e, v); return 0;
    case P("outline-style"): return one(SlotId::OutlineStyle, {false, kBorderStyle});
    case P("outline-width"): return one(SlotId::OutlineWidth, {true, kBorderWidth});
    case P("overflow"): return one(SlotId::Overflow, {false, kOverflow});
    case P("position"): return one(SlotId::Position, {false, kPosition});
    case P("quotes"): return quotes(d, e, v);
    case P("table-layout"): return one(SlotId::TableLayout, {false, kTableLayout});
    case P("text-align"):
        // A string value is stored as text instead of being matched against the keywords.
        if (e == Event::String) return set_text(d, SlotId::TextAlign, kind::Text, v.text);
        return one(SlotId::TextAlign, {false, kTextAlign});
    case P("text-decoration"): text_decoration(d, e, v); return 0;
    case P("text-shadow"): return text_shadow(d, e, v);
    case P("text-transform"): return one(SlotId::TextTransform, {false, kTransform});
    case P("unicode-bidi"): return one(SlotId::UnicodeBidi, {false, kBidi});
    case P("vertical-align"): return one(SlotId::VerticalAlign, {true, kVerticalAlign});
    case P("visibility"): return one(SlotId::Visibility, {false, kVisibility});
    case P("white-space"): return one(SlotId::WhiteSpace, {false, kWhiteSpace});
    default: return 0;
    }
}

// «inherit» at the top of a declaration.
void inherit(DeclaredValues& d, std::uint32_t p) {
    switch (p) {
    case P("font"): return;  // ignored inside the shorthand
    // These three get Normal on inherit instead of the Inherit kind.
    case P("font-stretch"):
    case P("font-style"):
    case P("font-variant"): set(d, kInfo[p].slot, kind::Normal); return;
    default:
        // Every other property marks each covered slot Inherit, so a shorthand marks all its
        // parts.
        for (const auto slot : covered(p)) set(d, slot, kind::Inherit);
    }
}

}  // namespace

void ParserState::clear() {
    // The strings are moved out before the reset, which would otherwise replace them, then moved
    // back and cleared so their capacity survives.
    std::string a = std::move(pending_text);
    std::array<std::string, 3> texts = std::move(part_texts);
    *this = ParserState{};
    // Keep the buffers: most declarations never use them, the rest reuse them.
    pending_text = std::move(a);
    pending_text.clear();
    part_texts = std::move(texts);
    for (auto& t : part_texts) t.clear();
}

std::uint32_t find_property(std::string_view name) {
    const auto at = find_folded(PROPERTY_NAMES, name, kSelf);
    // Ids are table index + 1, so 0 means an unknown name.
    return at ? static_cast<std::uint32_t>(*at + 1) : 0;
}

// Rejects out-of-range ids as well as unsupported ones.
bool supported(std::uint32_t id) { return id < kInfo.size() && kInfo[id].supported; }

void start_property(DeclaredValues& d, std::string_view name) {
    // An unsupported or unknown property leaves the parser state untouched, and every
    // dispatch_value call returns 0 until the next start_property.
    d.current_property = find_property(name);
    d.property_supported = supported(d.current_property);
    if (!d.property_supported) return;
    d.state.clear();
    dispatch_value(d, Event::Start, {});
}

std::int32_t dispatch_value(DeclaredValues& d, Event e, const Value& v) {
    if (!d.property_supported) return 0;
    const std::uint32_t p = d.current_property;
    auto& s = d.state;
    if (e == Event::Start) {
        start(d, p);
        return 0;
    }
    if (e == Event::Important) {
        // Marks every covered slot important, whether or not a value reached it.
        for (const auto slot : covered(p))
            if (index(slot) < d.slot_count) d.flags[index(slot)] |= kImportant;
        return 0;
    }
    // inherit counts only outside functions; inside one it reaches parse like any other
    // identifier.
    if (e == Event::Identifier && v.keyword == kw("inherit") && s.function_depth == 0) {
        inherit(d, p);
        return 0;
    }
    const std::int32_t r = parse(d, p, e, v);
    // Depth changes after parse, so a function's own Function event is handled at the outer depth
    // and its FunctionEnd at the inner one.
    if (e == Event::Function) ++s.function_depth;
    if (e == Event::FunctionEnd && s.function_depth > 0) --s.function_depth;
    return r;
}

}  // namespace css::props

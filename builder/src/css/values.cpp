/*
 * Holds the fixed tables of style values and the helpers that read them: payload sizes per value
 * kind, where each property slot sits in a computed record's payload, the initial record, keyword
 * and colour lookups, and the parsing of colour strings. SLOTS gives each slot's byte offset,
 * size, initial kind and inheritance rule. region and initial_record find payload bytes through
 * it, and every copy into the payload goes through write, which checks the bounds. Keywords and
 * colour names are looked up by case-folded name, and the keyword table is checked to be sorted at
 * compile time.
 */
#include "css/values.h"

#include <algorithm>

namespace css::values {

// Looks the kind up by its number. For example, kind 1 gives 8 bytes and kind 3 gives 0 bytes,
// while kind 9 and any kind of 46 or more give none.
std::optional<std::uint32_t> payload_size(std::uint32_t k) {
    // 0 is a size; -1 marks kinds no record may hold.
    static constexpr std::array<std::int8_t, 46> kSizes = {
        0,  8, 4, 0, 4, 4,  4,  4,  28, -1, -1, -1, 12, 4, 4, 4, 4, 12, 4, 4, 0, 0, 4,
        0,  0, 0, 24, 48, 4, 4, 56, 16, 112, 4, 3, 8, 4, 4, 84, 4, 0, 4, 8, 4, 4, 4,
    };
    if (k >= kSizes.size() || kSizes[k] < 0) return std::nullopt;
    return static_cast<std::uint32_t>(kSizes[k]);
}

// Lays out a Number as six u32 fields, four bytes apart, starting at 0: type, unit, sign, integer
// part, fraction and fraction digit count. This is the value that initial_record writes into the
// 24-byte margin and padding slots.
std::array<std::uint8_t, kNumberSize> number_bytes(const Number& n) {
    std::array<std::uint8_t, kNumberSize> b{};
    put_u32(&b[0], n.type);
    put_u32(&b[4], n.unit);
    put_u32(&b[8], n.negative);
    put_u32(&b[12], n.integer);
    put_u32(&b[16], n.fraction);
    put_u32(&b[20], n.fraction_digits);
    return b;
}

namespace {
using I = Inheritance;
}  // namespace

// An entry's position is its slot number, which also indexes ComputedStyle::kinds. Each entry
// gives the property name, its byte offset and size in the payload, its initial kind and how it
// inherits. Slot 0 is an empty entry with no bytes. Offsets count from the start of the payload;
// for example, margin-right at 24 follows the 24 bytes of margin-top.
const std::array<Slot, kSlotCount> SLOTS = {{
    {"", 0, 0, 0, I::No},
    {"margin-top", 0, 24, kind::Number, I::No},
    {"margin-right", 24, 24, kind::Number, I::No},
    {"margin-bottom", 48, 24, kind::Number, I::No},
    {"margin-left", 72, 24, kind::Number, I::No},
    {"padding-top", 96, 24, 0, I::No},
    {"padding-right", 120, 24, 0, I::No},
    {"padding-bottom", 144, 24, 0, I::No},
    {"padding-left", 168, 24, 0, I::No},
    {"border-top-width", 192, 24, kind::BorderWidth, I::No},
    {"border-right-width", 216, 24, kind::BorderWidth, I::No},
    {"border-bottom-width", 240, 24, kind::BorderWidth, I::No},
    {"border-left-width", 264, 24, kind::BorderWidth, I::No},
    {"border-top-color", 288, 3, 0, I::No},
    {"border-right-color", 291, 3, 0, I::No},
    {"border-bottom-color", 294, 3, 0, I::No},
    {"border-left-color", 297, 3, 0, I::No},
    {"border-top-style", 300, 4, kind::None, I::No},
    {"border-right-style", 304, 4, kind::None, I::No},
    {"border-bottom-style", 308, 4, kind::None, I::No},
    {"border-left-style", 312, 4, kind::None, I::No},
    {"display", 316, 4, kind::Display, I::No},
    {"position", 320, 4, kind::Keyword, I::No},
    {"top", 324, 24, kind::Auto, I::No},
    {"right", 396, 24, kind::Auto, I::No},
    {"bottom", 348, 24, kind::Auto, I::No},
    {"left", 372, 24, kind::Auto, I::No},
    {"float", 420, 4, kind::None, I::No},
    {"clear", 424, 4, kind::None, I::No},
    {"z-index", 428, 24, kind::Auto, I::No},
    {"direction", 452, 4, kind::Direction, I::Yes},
    {"unicode-bidi", 456, 4, kind::Normal, I::No},
    {"width", 460, 24, kind::Auto, I::No},
    {"min-width", 484, 24, 0, I::No},
    {"max-width", 508, 24, kind::None, I::No},
    {"height", 532, 24, kind::Auto, I::No},
    {"min-height", 556, 24, kind::Number, I::No},
    {"max-height", 580, 24, kind::None, I::No},
    {"line-height", 604, 24, kind::Normal, I::Yes},
    {"vertical-align", 628, 24, 0, I::Yes},
    {"overflow", 652, 4, kind::Overflow, I::No},
    {"clip", 656, 112, kind::Auto, I::No},
    {"visibility", 768, 4, kind::Inherit, I::No},
    {"content", 772, 8, kind::None, I::No},
    {"quotes", 780, 8, 0, I::Yes},
    {"counter-reset", 788, 8, kind::None, I::No},
    {"counter-increment", 796, 8, kind::None, I::No},
    {"marker-offset", 804, 24, kind::Auto, I::No},
    {"list-style-type", 828, 4, kind::ListStyleType, I::Yes},
    {"list-style-image", 832, 8, kind::None, I::Yes},
    {"list-style-position", 840, 4, kind::Keyword, I::Yes},
    {"color", 844, 3, 0, I::Yes},
    {"background-color", 847, 5, kind::Transparent, I::InlineInInline},
    {"background-image", 852, 8, kind::None, I::No},
    {"background-repeat", 860, 4, kind::Repeat, I::No},
    {"background-attachment", 864, 4, kind::Attachment, I::No},
    {"background-position", 868, 56, kind::BackgroundPosition, I::No},
    {"font-family", 924, 8, 0, I::Yes},
    {"font-style", 932, 4, kind::Normal, I::Yes},
    {"font-variant", 936, 4, kind::Normal, I::Yes},
    {"font-weight", 940, 4, kind::Normal, I::Yes},
    {"font-stretch", 944, 4, kind::Normal, I::Yes},
    {"font-size", 948, 24, kind::FontSize, I::RelativeSizesAsPercent},
    {"font-size-adjust", 972, 24, kind::None, I::Yes},
    {"text-indent", 996, 24, kind::Number, I::Yes},
    {"text-align", 1020, 8, 0, I::NotIntoTableParts},
    {"text-decoration", 1028, 4, kind::None, I::Yes},
    {"text-shadow", 1032, 8, kind::None, I::No},
    {"letter-spacing", 1040, 24, kind::Normal, I::Yes},
    {"word-spacing", 1064, 24, kind::Normal, I::Yes},
    {"text-transform", 1088, 4, kind::None, I::Yes},
    {"white-space", 1092, 4, kind::Normal, I::Yes},
    {"caption-side", 1096, 4, kind::Keyword, I::Yes},
    {"table-layout", 1100, 4, kind::Auto, I::No},
    {"border-collapse", 1104, 4, kind::Visibility, I::Yes},
    {"border-spacing", 1108, 48, kind::NumberPair, I::Yes},
    {"empty-cells", 1156, 4, kind::Visibility, I::Yes},
    {"outline-color", 1160, 4, kind::Invert, I::No},
    {"outline-style", 1164, 4, kind::None, I::No},
    {"outline-width", 1168, 24, kind::BorderWidth, I::No},
}};

// Both tests are written so that neither can overflow: the offset is checked on its own, then the
// length against the room left after it. For example, 24 bytes at 1168 fit only if kPayloadSize is
// at least 1192. When the write is refused, the payload is left unchanged.
bool ComputedStyle::write(std::uint32_t offset, std::span<const std::uint8_t> bytes) {
    if (offset > kPayloadSize || bytes.size() > kPayloadSize - offset) return false;
    std::copy(bytes.begin(), bytes.end(), payload.begin() + offset);
    return true;
}

// A slot number of kSlotCount or more gives an empty span instead of reading outside SLOTS.
std::span<const std::uint8_t> ComputedStyle::region(std::uint32_t slot) const {
    if (slot >= kSlotCount) return {};
    return std::span(payload).subspan(SLOTS[slot].offset, SLOTS[slot].size);
}

// Builds the record an element starts from. Every slot takes the initial kind from SLOTS, and then
// a few slots get coded payload values.
ComputedStyle initial_record() {
    ComputedStyle r;
    for (std::uint32_t s = 0; s < kSlotCount; ++s) r.kinds[s] = SLOTS[s].initial_kind;
    // Writes a four-byte code at the start of the slot's region.
    auto code = [&r](SlotId slot, std::uint32_t v) {
        std::array<std::uint8_t, 4> b{};
        put_u32(b.data(), v);
        r.write(SLOTS[index(slot)].offset, b);
    };
    code(SlotId::Display, 1);   // inline
    code(SlotId::Position, 1);  // static
    // CSS 2's initial marker position: without it a list's bullets would be
    // line breaks with no item around them, which the reader never draws.
    code(SlotId::ListStylePosition, 6);  // outside
    // The zero used for margins and padding is a Number of type 1 with every other field 0.
    const auto zero = number_bytes(Number{1, 0, 0, 0, 0, 0});
    // For sides 0 to 3, side_slot steps from each top slot to that side's slot. Every border width
    // gets code 2, and every margin and padding gets the zero number.
    for (std::uint32_t side = 0; side < 4; ++side) {
        code(side_slot(SlotId::BorderTopWidth, side), 2);  // medium
        r.write(SLOTS[index(side_slot(SlotId::MarginTop, side))].offset, zero);
        r.write(SLOTS[index(side_slot(SlotId::PaddingTop, side))].offset, zero);
    }
    return r;
}

// The build fails if a keyword is added out of folded order, which the folded lookup below
// expects.
static_assert(sorted_folded(KEYWORDS, kSelf));

// Keyword ids are one-based positions in KEYWORDS, so 0 is left free to mean an unknown word. For
// example, the first entry has id 1.
std::uint32_t find_keyword(std::string_view text) {
    const auto at = find_folded(KEYWORDS, text, kSelf);
    return at ? static_cast<std::uint32_t>(*at + 1) : 0;
}

// The 147 named colours in alphabetical order, each with its red, green and blue bytes. Alternate
// spellings such as gray and grey are separate entries with equal values.
const std::array<NamedColour, 147> COLOUR_NAMES = {{
    {"aliceblue", {0xf0, 0xf8, 0xff}},
    {"antiquewhite", {0xfa, 0xeb, 0xd7}},
    {"aqua", {0x00, 0xff, 0xff}},
    {"aquamarine", {0x7f, 0xff, 0xd4}},
    {"azure", {0xf0, 0xff, 0xff}},
    {"beige", {0xf5, 0xf5, 0xdc}},
    {"bisque", {0xff, 0xe4, 0xc4}},
    {"black", {0x00, 0x00, 0x00}},
    {"blanchedalmond", {0xff, 0xeb, 0xcd}},
    {"blue", {0x00, 0x00, 0xff}},
    {"blueviolet", {0x8a, 0x2b, 0xe2}},
    {"brown", {0xa5, 0x2a, 0x2a}},
    {"burlywood", {0xde, 0xb8, 0x87}},
    {"cadetblue", {0x5f, 0x9e, 0xa0}},
    {"chartreuse", {0x7f, 0xff, 0x00}},
    {"chocolate", {0xd2, 0x69, 0x1e}},
    {"coral", {0xff, 0x7f, 0x50}},
    {"cornflowerblue", {0x64, 0x95, 0xed}},
    {"cornsilk", {0xff, 0xf8, 0xdc}},
    {"crimson", {0xdc, 0x14, 0x3c}},
    {"cyan", {0x00, 0xff, 0xff}},
    {"darkblue", {0x00, 0x00, 0x8b}},
    {"darkcyan", {0x00, 0x8b, 0x8b}},
    {"darkgoldenrod", {0xb8, 0x86, 0x0b}},
    {"darkgray", {0xa9, 0xa9, 0xa9}},
    {"darkgreen", {0x00, 0x64, 0x00}},
    {"darkgrey", {0xa9, 0xa9, 0xa9}},
    {"darkkhaki", {0xbd, 0xb7, 0x6b}},
    {"darkmagenta", {0x8b, 0x00, 0x8b}},
    {"darkolivegreen", {0x55, 0x6b, 0x2f}},
    {"darkorange", {0xff, 0x8c, 0x00}},
    {"darkorchid", {0x99, 0x32, 0xcc}},
    {"darkred", {0x8b, 0x00, 0x00}},
    {"darksalmon", {0xe9, 0x96, 0x7a}},
    {"darkseagreen", {0x8f, 0xbc, 0x8f}},
    {"darkslateblue", {0x48, 0x3d, 0x8b}},
    {"darkslategray", {0x2f, 0x4f, 0x4f}},
    {"darkslategrey", {0x2f, 0x4f, 0x4f}},
    {"darkturquoise", {0x00, 0xce, 0xd1}},
    {"darkviolet", {0x94, 0x00, 0xd3}},
    {"deeppink", {0xff, 0x14, 0x93}},
    {"deepskyblue", {0x00, 0xbf, 0xff}},
    {"dimgray", {0x69, 0x69, 0x69}},
    {"dimgrey", {0x69, 0x69, 0x69}},
    {"dodgerblue", {0x1e, 0x90, 0xff}},
    {"firebrick", {0xb2, 0x22, 0x22}},
    {"floralwhite", {0xff, 0xfa, 0xf0}},
    {"forestgreen", {0x22, 0x8b, 0x22}},
    {"fuchsia", {0xff, 0x00, 0xff}},
    {"gainsboro", {0xdc, 0xdc, 0xdc}},
    {"ghostwhite", {0xf8, 0xf8, 0xff}},
    {"gold", {0xff, 0xd7, 0x00}},
    {"goldenrod", {0xda, 0xa5, 0x20}},
    {"gray", {0x80, 0x80, 0x80}},
    {"green", {0x00, 0x80, 0x00}},
    {"greenyellow", {0xad, 0xff, 0x2f}},
    {"grey", {0x80, 0x80, 0x80}},
    {"honeydew", {0xf0, 0xff, 0xf0}},
    {"hotpink", {0xff, 0x69, 0xb4}},
    {"indianred", {0xcd, 0x5c, 0x5c}},
    {"indigo", {0x4b, 0x00, 0x82}},
    {"ivory", {0xff, 0xff, 0xf0}},
    {"khaki", {0xf0, 0xe6, 0x8c}},
    {"lavender", {0xe6, 0xe6, 0xfa}},
    {"lavenderblush", {0xff, 0xf0, 0xf5}},
    {"lawngreen", {0x7c, 0xfc, 0x00}},
    {"lemonchiffon", {0xff, 0xfa, 0xcd}},
    {"lightblue", {0xad, 0xd8, 0xe6}},
    {"lightcoral", {0xf0, 0x80, 0x80}},
    {"lightcyan", {0xe0, 0xff, 0xff}},
    {"lightgoldenrodyellow", {0xfa, 0xfa, 0xd2}},
    {"lightgray", {0xd3, 0xd3, 0xd3}},
    {"lightgreen", {0x90, 0xee, 0x90}},
    {"lightgrey", {0xd3, 0xd3, 0xd3}},
    {"lightpink", {0xff, 0xb6, 0xc1}},
    {"lightsalmon", {0xff, 0xa0, 0x7a}},
    {"lightseagreen", {0x20, 0xb2, 0xaa}},
    {"lightskyblue", {0x87, 0xce, 0xfa}},
    {"lightslategray", {0x77, 0x88, 0x99}},
    {"lightslategrey", {0x77, 0x88, 0x99}},
    {"lightsteelblue", {0xb0, 0xc4, 0xde}},
    {"lightyellow", {0xff, 0xff, 0xe0}},
    {"lime", {0x00, 0xff, 0x00}},
    {"limegreen", {0x32, 0xcd, 0x32}},
    {"linen", {0xfa, 0xf0, 0xe6}},
    {"magenta", {0xff, 0x00, 0xff}},
    {"maroon", {0x80, 0x00, 0x00}},
    {"mediumaquamarine", {0x66, 0xcd, 0xaa}},
    {"mediumblue", {0x00, 0x00, 0xcd}},
    {"mediumorchid", {0xba, 0x55, 0xd3}},
    {"mediumpurple", {0x93, 0x70, 0xdb}},
    {"mediumseagreen", {0x3c, 0xb3, 0x71}},
    {"mediumslateblue", {0x7b, 0x68, 0xee}},
    {"mediumspringgreen", {0x00, 0xfa, 0x9a}},
    {"mediumturquoise", {0x48, 0xd1, 0xcc}},
    {"mediumvioletred", {0xc7, 0x15, 0x85}},
    {"midnightblue", {0x19, 0x19, 0x70}},
    {"mintcream", {0xf5, 0xff, 0xfa}},
    {"mistyrose", {0xff, 0xe4, 0xe1}},
    {"moccasin", {0xff, 0xe4, 0xb5}},
    {"navajowhite", {0xff, 0xde, 0xad}},
    {"navy", {0x00, 0x00, 0x80}},
    {"oldlace", {0xfd, 0xf5, 0xe6}},
    {"olive", {0x80, 0x80, 0x00}},
    {"olivedrab", {0x6b, 0x8e, 0x23}},
    {"orange", {0xff, 0xa5, 0x00}},
    {"orangered", {0xff, 0x45, 0x00}},
    {"orchid", {0xda, 0x70, 0xd6}},
    {"palegoldenrod", {0xee, 0xe8, 0xaa}},
    {"palegreen", {0x98, 0xfb, 0x98}},
    {"paleturquoise", {0xaf, 0xee, 0xee}},
    {"palevioletred", {0xdb, 0x70, 0x93}},
    {"papayawhip", {0xff, 0xef, 0xd5}},
    {"peachpuff", {0xff, 0xda, 0xb9}},
    {"peru", {0xcd, 0x85, 0x3f}},
    {"pink", {0xff, 0xc0, 0xcb}},
    {"plum", {0xdd, 0xa0, 0xdd}},
    {"powderblue", {0xb0, 0xe0, 0xe6}},
    {"purple", {0x80, 0x00, 0x80}},
    {"red", {0xff, 0x00, 0x00}},
    {"rosybrown", {0xbc, 0x8f, 0x8f}},
    {"royalblue", {0x41, 0x69, 0xe1}},
    {"saddlebrown", {0x8b, 0x45, 0x13}},
    {"salmon", {0xfa, 0x80, 0x72}},
    {"sandybrown", {0xf4, 0xa4, 0x60}},
    {"seagreen", {0x2e, 0x8b, 0x57}},
    {"seashell", {0xff, 0xf5, 0xee}},
    {"sienna", {0xa0, 0x52, 0x2d}},
    {"silver", {0xc0, 0xc0, 0xc0}},
    {"skyblue", {0x87, 0xce, 0xeb}},
    {"slateblue", {0x6a, 0x5a, 0xcd}},
    {"slategray", {0x70, 0x80, 0x90}},
    {"slategrey", {0x70, 0x80, 0x90}},
    {"snow", {0xff, 0xfa, 0xfa}},
    {"springgreen", {0x00, 0xff, 0x7f}},
    {"steelblue", {0x46, 0x82, 0xb4}},
    {"tan", {0xd2, 0xb4, 0x8c}},
    {"teal", {0x00, 0x80, 0x80}},
    {"thistle", {0xd8, 0xbf, 0xd8}},
    {"tomato", {0xff, 0x63, 0x47}},
    {"turquoise", {0x40, 0xe0, 0xd0}},
    {"violet", {0xee, 0x82, 0xee}},
    {"wheat", {0xf5, 0xde, 0xb3}},
    {"white", {0xff, 0xff, 0xff}},
    {"whitesmoke", {0xf5, 0xf5, 0xf5}},
    {"yellow", {0xff, 0xff, 0x00}},
    {"yellowgreen", {0x9a, 0xcd, 0x32}},}};

// Matches the name against the table without regard to ASCII case, going by the name field of each
// entry.
std::optional<Rgb> find_colour(std::string_view name) {
    const auto at = find_folded(COLOUR_NAMES, name, [](const NamedColour& c) { return c.name; });
    if (!at) return std::nullopt;
    return COLOUR_NAMES[*at].rgb;
}

// Maps a keyword id to one of 16 basic colours by a linear scan of 16 entries. Any other id, 0
// included, gives none.
std::optional<Rgb> keyword_colour(std::uint32_t id) {
    struct Entry {
        std::uint32_t keyword;
        Rgb rgb;
    };
    static constexpr std::array<Entry, 16> kColours = {{
        {keyword("aqua"), {0x00, 0xff, 0xff}},   {keyword("black"), {0x00, 0x00, 0x00}},
        {keyword("blue"), {0x00, 0x00, 0xff}},   {keyword("fuchsia"), {0xff, 0x00, 0xff}},
        {keyword("gray"), {0x80, 0x80, 0x80}},   {keyword("green"), {0x00, 0x80, 0x00}},
        {keyword("lime"), {0x00, 0xff, 0x00}},   {keyword("maroon"), {0x80, 0x00, 0x00}},
        {keyword("navy"), {0x00, 0x00, 0x80}},   {keyword("olive"), {0x80, 0x80, 0x00}},
        {keyword("purple"), {0x80, 0x00, 0x80}}, {keyword("red"), {0xff, 0x00, 0x00}},
        {keyword("silver"), {0xc0, 0xc0, 0xc0}}, {keyword("teal"), {0x00, 0x80, 0x80}},
        {keyword("white"), {0xff, 0xff, 0xff}},  {keyword("yellow"), {0xff, 0xff, 0x00}},
    }};
    for (const auto& e : kColours)
        if (e.keyword == id) return e.rgb;
    return std::nullopt;
}

namespace {
// Gives 0 to 15 for a hex digit of either case and −1 for any other character, so the caller can
// reject the whole string.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char f = static_cast<char>(fold_ascii(static_cast<unsigned char>(c)));
    if (f >= 'a' && f <= 'f') return f - 'a' + 10;
    return -1;
}
}  // namespace

std::optional<Rgb> colour_string(std::string_view text) {
    // A named colour is tried first. No name begins with '#', so this never takes a hex form.
    if (auto named = find_colour(text)) return named;
    // An empty string, or one without a leading '#', is neither a name nor a hex colour.
    if (text.empty() || text[0] != '#') return std::nullopt;
    const std::string_view digits = text.substr(1);
    // Only three or six digits are accepted: "#" alone, "#abcd" or "#1234567" give none.
    if (digits.size() != 3 && digits.size() != 6) return std::nullopt;
    std::array<int, 6> d{};
    for (std::size_t i = 0; i < digits.size(); ++i) {
        d[i] = hex_value(digits[i]);
        // A single bad digit rejects the whole string.
        if (d[i] < 0) return std::nullopt;
    }
    auto byte = [](int hi, int lo) { return static_cast<std::uint8_t>(hi * 16 + lo); };
    // In the short form each digit is doubled. For example, "#a3c" gives 10·16+10 = 0xaa, 0x33 and
    // 0xcc.
    if (digits.size() == 3) return Rgb{byte(d[0], d[0]), byte(d[1], d[1]), byte(d[2], d[2])};
    // In the long form, each pair of digits makes one byte, high digit first.
    return Rgb{byte(d[0], d[1]), byte(d[2], d[3]), byte(d[4], d[5])};
}

}  // namespace css::values

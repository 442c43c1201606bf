// Value kinds and their payloads, the 80 style slots with their payload
// regions, and the keyword and colour-name tables that the value parsers match.
//
// The declared values of the style engine, the computed record of every
// element and the initial record share one layout: a value kind per slot and a
// 1,192-byte payload in which each slot owns a fixed region. Stored records are
// compared byte for byte, so the offsets are part of the record's identity.
#pragma once

#include "css/fold.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace css::values {

inline constexpr std::uint32_t kSlotCount = 80;
inline constexpr std::uint32_t kPayloadSize = 1192;

// Value kinds the parsers write (the payload of each is given where it is written).
namespace kind {
inline constexpr std::uint32_t List = 1;   // u32 item count, u32 offset of the first item in the list stream
inline constexpr std::uint32_t Attachment = 2;
inline constexpr std::uint32_t Auto = 3;
inline constexpr std::uint32_t BorderStyle = 4;
inline constexpr std::uint32_t BorderWidth = 5;
inline constexpr std::uint32_t Clear = 6;
inline constexpr std::uint32_t QuoteMark = 7;
inline constexpr std::uint32_t Direction = 13;
inline constexpr std::uint32_t Display = 14;
inline constexpr std::uint32_t Float = 15;
inline constexpr std::uint32_t Generic = 16;
inline constexpr std::uint32_t FontSize = 18;  // font-size or font-stretch keyword
inline constexpr std::uint32_t Font = 19;      // font-style, font-variant or font-weight code
inline constexpr std::uint32_t Inherit = 20;
inline constexpr std::uint32_t Invert = 21;
inline constexpr std::uint32_t ListStyleType = 22;
inline constexpr std::uint32_t None = 23;
inline constexpr std::uint32_t Normal = 24;
inline constexpr std::uint32_t Number = 26;      // the six u32 of a number
inline constexpr std::uint32_t NumberPair = 27;  // two numbers
inline constexpr std::uint32_t Overflow = 28;
inline constexpr std::uint32_t Keyword = 29;  // position, caption-side, list-style-position, table-layout
inline constexpr std::uint32_t BackgroundPosition = 30;
inline constexpr std::uint32_t Rect = 32;
inline constexpr std::uint32_t Repeat = 33;
inline constexpr std::uint32_t Colour = 34;  // red, green, blue bytes
inline constexpr std::uint32_t Text = 35;    // u32 length, u32 offset in the text stream
inline constexpr std::uint32_t TextAlign = 36;
inline constexpr std::uint32_t Decoration = 37;
inline constexpr std::uint32_t Transform = 39;
inline constexpr std::uint32_t Transparent = 40;
inline constexpr std::uint32_t Bidi = 41;
inline constexpr std::uint32_t Address = 42;  // u32 length, u32 offset in the text stream
inline constexpr std::uint32_t VerticalAlign = 43;
inline constexpr std::uint32_t Visibility = 44;  // also border-collapse and empty-cells
inline constexpr std::uint32_t WhiteSpace = 45;
}  // namespace kind

// Codes of the display slot (kind Display).
enum class DisplayCode : std::uint32_t {
    Inline = 1,
    Block = 2,
    ListItem = 3,
    RunIn = 4,
    Compact = 5,
    Marker = 6,
    Table = 7,
    InlineTable = 8,
    TableRowGroup = 9,
    TableHeaderGroup = 10,
    TableFooterGroup = 11,
    TableRow = 12,
    TableColumnGroup = 13,
    TableColumn = 14,
    TableCell = 15,
    TableCaption = 16,
};

// Bytes a declaration of this kind carries; none for a kind no record may hold.
std::optional<std::uint32_t> payload_size(std::uint32_t kind);

// A number as the parser reports it; its 24-byte payload is the six fields in order.
struct Number {
    std::uint32_t type = 0;  // 1 number, 2 dimension, 3 percentage, 4 em, 5 ex, 6 length, 7 angle, 8 time, 9 frequency
    std::uint32_t unit = 0;  // unit id of the tokenizer
    std::uint32_t negative = 0;
    std::uint32_t integer = 0;
    std::uint32_t fraction = 0;
    std::uint32_t fraction_digits = 0;
    bool operator==(const Number&) const = default;
};
inline constexpr std::uint32_t kNumberSize = 24;
std::array<std::uint8_t, kNumberSize> number_bytes(const Number& n);

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Rgb&) const = default;
};

// ---- slots ----------------------------------------------------------------------

// The slots by the property each one holds: a slot's number is its place in
// SLOTS and in every record. The four sides of a box follow each other: top,
// right, bottom, left.
enum class SlotId : std::uint32_t {
    MarginTop = 1, MarginRight = 2, MarginBottom = 3, MarginLeft = 4, PaddingTop = 5, PaddingRight = 6,
    PaddingBottom = 7, PaddingLeft = 8, BorderTopWidth = 9, BorderRightWidth = 10, BorderBottomWidth = 11,
    BorderLeftWidth = 12, BorderTopColor = 13, BorderRightColor = 14, BorderBottomColor = 15, BorderLeftColor = 16,
    BorderTopStyle = 17, BorderRightStyle = 18, BorderBottomStyle = 19, BorderLeftStyle = 20, Display = 21,
    Position = 22, Top = 23, Right = 24, Bottom = 25, Left = 26, Float = 27, Clear = 28, ZIndex = 29,
    Direction = 30, UnicodeBidi = 31, Width = 32, MinWidth = 33, MaxWidth = 34, Height = 35, MinHeight = 36,
    MaxHeight = 37, LineHeight = 38, VerticalAlign = 39, Overflow = 40, Clip = 41, Visibility = 42, Content = 43,
    Quotes = 44, CounterReset = 45, CounterIncrement = 46, MarkerOffset = 47, ListStyleType = 48,
    ListStyleImage = 49, ListStylePosition = 50, Color = 51, BackgroundColor = 52, BackgroundImage = 53,
    BackgroundRepeat = 54, BackgroundAttachment = 55, BackgroundPosition = 56, FontFamily = 57, FontStyle = 58,
    FontVariant = 59, FontWeight = 60, FontStretch = 61, FontSize = 62, FontSizeAdjust = 63, TextIndent = 64,
    TextAlign = 65, TextDecoration = 66, TextShadow = 67, LetterSpacing = 68, WordSpacing = 69, TextTransform = 70,
    WhiteSpace = 71, CaptionSide = 72, TableLayout = 73, BorderCollapse = 74, BorderSpacing = 75, EmptyCells = 76,
    OutlineColor = 77, OutlineStyle = 78, OutlineWidth = 79,
};

constexpr std::uint32_t index(SlotId slot) { return static_cast<std::uint32_t>(slot); }
// The slot of side `side` (0 top, 1 right, 2 bottom, 3 left) of a box whose top is `top`.
constexpr SlotId side_slot(SlotId top, std::uint32_t side) { return static_cast<SlotId>(index(top) + side); }


// How a slot takes its parent's value when nothing set it.
enum class Inheritance : std::uint8_t {
    No,
    Yes,
    RelativeSizesAsPercent,  // font-size: a relative parent value becomes 100 percent
    InlineInInline,          // background-color: only between inline elements
    NotIntoTableParts,       // text-align
};

struct Slot {
    std::string_view property;  // empty for slot 0
    std::uint16_t offset = 0;   // of the payload region
    std::uint16_t size = 0;
    std::uint32_t initial_kind = 0;
    Inheritance inherited = Inheritance::No;
};

extern const std::array<Slot, kSlotCount> SLOTS;

// A value kind per slot and the payload regions.
struct ComputedStyle {
    std::array<std::uint32_t, kSlotCount> kinds{};
    std::array<std::uint8_t, kPayloadSize> payload{};

    // Writes `bytes` from `offset`; a write that would pass the payload's end
    // is dropped whole. Returns whether it was made.
    bool write(std::uint32_t offset, std::span<const std::uint8_t> bytes);
    std::span<const std::uint8_t> region(std::uint32_t slot) const;

    bool operator==(const ComputedStyle&) const = default;
};

// The record the conversion set-up starts every element from: the initial
// kinds, display inline, position static, medium borders, margins and paddings
// the number 0, everything else zero.
ComputedStyle initial_record();

// ---- keywords and colours ------------------------------------------------------

// Identifier keywords; an id is the position plus one.
inline constexpr std::array<std::string_view, 250> KEYWORDS = {
    "above", "absolute", "ActiveBorder", "ActiveCaption", "all", "always", "AppWorkspace", "aqua", "armenian",
    "attr", "aural", "auto", "avoid", "Background", "baseline", "behind", "below", "bidi-override", "black",
    "blink", "block", "blue", "bold", "bolder", "both", "bottom", "braille", "ButtonFace", "ButtonHighlight",
    "ButtonShadow", "ButtonText", "capitalize", "caption", "CaptionText", "center", "center-left",
    "center-right", "child", "circle", "cjk-ideographic", "close-quote", "code", "collapse", "compact",
    "condensed", "continuous", "counter", "counters", "crop", "cross", "crosshair", "cursive", "dashed",
    "decimal", "decimal-leading-zero", "default", "digits", "disc", "dotted", "double", "e-resize", "embed",
    "embossed", "expanded", "extra-condensed", "extra-expanded", "fantasy", "far-left", "far-right", "fast",
    "faster", "female", "fixed", "fuchsia", "georgian", "gray", "GrayText", "green", "groove", "handheld",
    "hebrew", "help", "hidden", "hide", "high", "higher", "Highlight", "HighlightText", "hiragana",
    "hiragana-iroha", "icon", "InactiveBorder", "InactiveCaption", "InactiveCaptionText", "InfoBackground",
    "InfoText", "inherit", "inline", "inline-table", "inset", "inside", "invert", "italic", "justify",
    "katakana", "katakana-iroha", "landscape", "large", "larger", "left", "left-side", "leftwards", "level",
    "lighter", "lime", "line-through", "list-item", "loud", "low", "lower", "lower-alpha", "lower-greek",
    "lower-latin", "lower-roman", "lowercase", "ltr", "male", "marker", "maroon", "medium", "menu", "menutext",
    "message-box", "middle", "mix", "monospace", "move", "narrower", "navy", "ne-resize", "no-close-quote",
    "no-open-quote", "no-repeat", "none", "normal", "nowrap", "nw-resize", "oblique", "olive", "once",
    "open-quote", "outset", "outside", "overline", "pointer", "portrait", "pre", "print", "projection",
    "purple", "rect", "red", "relative", "repeat", "repeat-x", "repeat-y", "ridge", "right", "right-side",
    "rightwards", "rtl", "run-in", "s-resize", "sans-serif", "screen", "scroll", "Scrollbar", "se-resize",
    "semi-condensed", "semi-expanded", "separate", "serif", "show", "silent", "silver", "slow", "slower",
    "small", "small-caps", "small-caption", "smaller", "soft", "solid", "spell-out", "square", "static",
    "status-bar", "sub", "super", "sw-resize", "table", "table-caption", "table-cell", "table-column",
    "table-column-group", "table-footer-group", "table-header-group", "table-row", "table-row-group", "teal",
    "text", "text-bottom", "text-top", "thick", "thin", "ThreeDDarkShadow", "ThreeDFace", "ThreeDHighlight",
    "ThreeDLightShadow", "ThreeDShadow", "top", "transparent", "tty", "tv", "ultra-condensed", "ultra-expanded",
    "underline", "upper-alpha", "upper-latin", "upper-roman", "uppercase", "visible", "w-resize", "wait",
    "white", "wider", "Window", "WindowFrame", "WindowText", "x-fast", "x-high", "x-large", "x-loud", "x-low",
    "x-slow", "x-small", "x-soft", "xx-large", "xx-small", "yellow",};

// The keyword id of an identifier; 0 when it is not a keyword.
std::uint32_t find_keyword(std::string_view text);

// The id of a keyword known when compiling; an unknown name does not compile.
consteval std::uint32_t keyword(std::string_view name) {
    for (std::size_t i = 0; i < KEYWORDS.size(); ++i)
        if (compare_folded(KEYWORDS[i], name) == 0) return static_cast<std::uint32_t>(i + 1);
    throw "not a keyword";
}

struct NamedColour {
    std::string_view name;
    Rgb rgb;
};

// The 147 extended colour names, sorted.
extern const std::array<NamedColour, 147> COLOUR_NAMES;

std::optional<Rgb> find_colour(std::string_view name);

// The sixteen colour keywords of the keyword table; none for any other id.
std::optional<Rgb> keyword_colour(std::uint32_t keyword_id);

// A colour given as text: a colour name, or «#» and three or six hex digits.
std::optional<Rgb> colour_string(std::string_view text);

// ---- little-endian fields of payloads and list items ----------------------------

inline void put_u32(std::uint8_t* at, std::uint32_t v) {
    at[0] = static_cast<std::uint8_t>(v);
    at[1] = static_cast<std::uint8_t>(v >> 8);
    at[2] = static_cast<std::uint8_t>(v >> 16);
    at[3] = static_cast<std::uint8_t>(v >> 24);
}
inline std::uint32_t get_u32(const std::uint8_t* at) {
    return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 | std::uint32_t{at[3]} << 24;
}

}  // namespace css::values

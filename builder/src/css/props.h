// Property values: the value events of a declaration become the declared-value
// record of the style engine: 80 slots, each with a flag word, a value kind and
// a payload in its region of the shared layout (values.h).
//
// Each supported property has one parser; shorthands offer every event to the
// parsers of their parts, and each takes what it accepts. Parsers never
// report: a value they do not accept is ignored and the declaration keeps what
// earlier values set.
#pragma once

#include "css/lex.h"
#include "css/streams.h"
#include "css/values.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace css::props {

// Property names; an id is the position plus one.
inline constexpr std::array<std::string_view, 122> PROPERTY_NAMES = {
    "azimuth", "background", "background-attachment", "background-color", "background-image",
    "background-position", "background-repeat", "border", "border-bottom", "border-bottom-color",
    "border-bottom-style", "border-bottom-width", "border-collapse", "border-color", "border-left",
    "border-left-color", "border-left-style", "border-left-width", "border-right", "border-right-color",
    "border-right-style", "border-right-width", "border-spacing", "border-style", "border-top",
    "border-top-color", "border-top-style", "border-top-width", "border-width", "bottom", "caption-side",
    "clear", "clip", "color", "content", "counter-increment", "counter-reset", "cue", "cue-after", "cue-before",
    "cursor", "direction", "display", "elevation", "empty-cells", "float", "font", "font-family", "font-size",
    "font-size-adjust", "font-stretch", "font-style", "font-variant", "font-weight", "height", "left",
    "letter-spacing", "line-height", "list-style", "list-style-image", "list-style-position", "list-style-type",
    "margin", "margin-bottom", "margin-left", "margin-right", "margin-top", "marker-offset", "marks",
    "max-height", "max-width", "min-height", "min-width", "orphans", "outline", "outline-color",
    "outline-style", "outline-width", "overflow", "padding", "padding-bottom", "padding-left", "padding-right",
    "padding-top", "page", "page-break-after", "page-break-before", "page-break-inside", "pause", "pause-after",
    "pause-before", "pitch", "pitch-range", "play-during", "position", "quotes", "richness", "right", "size",
    "speak", "speak-header", "speak-numeral", "speak-punctuation", "speech-rate", "stress", "table-layout",
    "text-align", "text-decoration", "text-indent", "text-shadow", "text-transform", "top", "unicode-bidi",
    "vertical-align", "visibility", "voice-family", "volume", "white-space", "widows", "width", "word-spacing",
    "z-index",};

// The property id of a name; 0 when it is not a property.
std::uint32_t find_property(std::string_view name);

constexpr std::uint32_t property_or_zero(std::string_view name) {
    for (std::size_t i = 0; i < PROPERTY_NAMES.size(); ++i)
        if (PROPERTY_NAMES[i] == name) return static_cast<std::uint32_t>(i + 1);
    return 0;
}

// The id of a property known when compiling; an unknown name does not compile.
consteval std::uint32_t property(std::string_view name) {
    if (const auto id = property_or_zero(name)) return id;
    throw "not a property";
}

// Recognised properties whose values are dropped (aural, paged and cursor properties).
bool supported(std::uint32_t property_id);

enum class Event : std::uint32_t {
    Start = 1,
    End = 2,  // of the declaration
    Number = 3,
    Colour = 4,
    String = 5,
    Identifier = 6,
    Address = 7,
    Range = 8,
    Function = 9,
    FunctionEnd = 10,
    Operator = 11,
    Important = 12,
};

// What a value event carries; only the fields of its event are meaningful.
struct Value {
    values::Number number;
    lex::Sign sign = lex::Sign::None;  // of a number
    values::Rgb rgb;
    std::string_view text;     // string, address, identifier or function name; valid for the call only
    std::uint32_t keyword = 0;  // keyword id of an identifier or function name, 0 for none
    std::uint32_t range_start = 0;
    std::uint32_t range_end = 0;
    std::uint32_t operator_code = 0;  // 31 «/», 32 «,»
};

// Flag word bits.
inline constexpr std::uint32_t kSet = 0x08;
inline constexpr std::uint32_t kImportant = 0x10;
// The weight a value set from a style attribute gets.
inline constexpr std::uint32_t kStyleAttributeWeight = 0xffffffffu;

// Where each parser is within its declaration; cleared by every property.
struct ParserState {
    std::uint32_t function_depth = 0;
    std::array<std::uint32_t, 3> box_counts{};  // accepted values of the width, colour and style boxes
    std::uint32_t numbers = 0;                  // numbers taken so far
    std::uint32_t keywords = 0;                 // keywords taken so far
    std::uint32_t first_keyword = 0;
    std::uint32_t bits = 0;  // text-decoration
    bool size_seen = false;  // font: no more numbers
    // The list of this declaration: items appended and where the first went.
    std::uint32_t list_count = 0;
    std::uint32_t list_offset = 0;
    // A counter name or an opening quote waiting for its partner, or the parts
    // of a content function or of rect(): kinds, texts and numbers.
    bool pending = false;
    std::string pending_text;
    std::uint32_t function_keyword = 0;
    bool function_valid = false;
    bool expect_part = false;
    std::uint32_t parts = 0;
    std::array<Event, 4> part_events{};
    std::array<std::string, 3> part_texts;
    std::array<std::uint32_t, 4> part_keywords{};
    std::array<values::Number, 4> part_numbers{};
    // text-shadow: the shadow being read.
    std::array<values::Number, 3> shadow{};
    std::uint32_t blur_kind = 0;
    std::uint32_t colour_kind = 0;
    values::Rgb colour;
    // background-position, border-spacing: the payload being built.
    std::array<std::uint8_t, 56> scratch{};

    void clear();
};

// The declared-value record. Its kinds and payload are the engine's current
// record: a ruleset's declarations are copied out of it at the end of their
// block, and a style attribute's land in it directly, with the weight of a
// style attribute.
struct DeclaredValues {
    std::array<std::uint32_t, values::kSlotCount> flags{};
    values::ComputedStyle record;
    std::array<std::uint32_t, values::kSlotCount> weights{};
    std::uint32_t slot_count = values::kSlotCount;  // a parser only touches slots below it
    std::uint32_t current_property = 0;
    bool property_supported = false;
    bool style_attribute_mode = false;
    std::uint32_t current_sheet = 0xffffffffu;  // the sheet being parsed; list-style images keep it
    streams::Stream list_stream;
    streams::Stream text_stream;
    ParserState state;
};

// Starts the declaration of property `name` (unknown names take no values).
void start_property(DeclaredValues& d, std::string_view name);

// Passes one event to the parser of the current property. Returns 0, or the
// negative status 0x8007000B when a text cannot be placed in a stream.
std::int32_t dispatch_value(DeclaredValues& d, Event event, const Value& value);

// List items.
inline constexpr std::uint32_t kFamilyItemSize = 12;   // u32 kind (16 generic, 35 named), u32 code or length, u32 offset
inline constexpr std::uint32_t kCounterItemSize = 12;  // u32 name length, u32 offset, i32 value
inline constexpr std::uint32_t kQuotesItemSize = 16;   // open length, offset, close length, offset
inline constexpr std::uint32_t kContentItemSize = 28;  // u32 kind, then by kind
inline constexpr std::uint32_t kShadowItemSize = 84;

}  // namespace css::props

// Style-sheet tokenizer and parser.
//
// The tokenizer turns the bytes of one style sheet (a sheet file, the text of
// a style element, or a style attribute) into CSS level 2 tokens, one at a time
// on demand. It never reports errors: what it cannot classify is a delimiter.
// The parser reads that stream and reports every construct as events to a
// CssHandler; it builds nothing itself. Problems go to the handler's report
// operation as numeric codes; the parser then resynchronises or abandons the
// rest of the sheet.
//
// Every loop is bounded by the source length, so any input terminates. The
// lexer does not own its source; the caller keeps it alive while parsing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace css::lex {

// The numbers are part of the interface: the parser reports an unexpected
// top-level token with its kind as the report code.
enum class TokenKind : std::uint32_t {
    Space = 2,  // one white-space character
    Cdo = 3,    // <!--
    Cdc = 4,    // -->
    Includes = 5,
    DashMatch = 6,
    String = 7,
    Ident = 8,
    Hash = 9,
    ImportSym = 10,
    PageSym = 11,
    MediaSym = 12,
    FontFaceSym = 13,
    CharsetSym = 14,
    AtKeyword = 15,
    ImportantSym = 16,
    Ems = 17,
    Exs = 18,
    Length = 19,
    Angle = 20,
    Time = 21,
    Freq = 22,
    Dimension = 23,
    Percentage = 24,
    Number = 25,
    Uri = 26,
    Function = 27,
    UnicodeRange = 28,
    Delim = 29,
};

inline constexpr std::uint32_t kTextCapacity = 2048;

// Unit ids of number tokens; a number's payload keeps them as they are.
enum class Unit : std::uint32_t {
    None = 0,
    Other = 1,  // a Dimension
    Percent = 2,
    Em = 3,
    Ex = 4,
    Px = 5,
    Cm = 6,
    Mm = 7,
    In = 8,
    Pt = 9,
    Pc = 10,
    Deg = 11,
    Rad = 12,
    Grad = 13,
    Ms = 14,
    S = 15,
    Hz = 16,
    KHz = 17,
};

// The current token, overwritten by each read.
struct CssToken {
    TokenKind kind = TokenKind::Delim;
    std::uint32_t start = 0;      // source offset of its first character
    std::uint32_t end = 0;        // and of the character after it
    std::uint32_t delimiter = 0;  // the character of a Delim or Space token
    // Identifier, string, URL, hash, at-keyword, function or unit text, and the
    // digits of a plain number; each character is kept as its low 8 bits.
    std::array<char, kTextCapacity> buffer{};
    std::uint32_t text_length = 0;  // bytes kept, at most 2048
    std::uint32_t full_length = 0;  // characters the text had
    std::uint32_t integer = 0;
    std::uint32_t fraction = 0;  // the digits after the point, as an integer
    std::uint32_t fraction_digits = 0;
    Unit unit = Unit::None;
    std::uint32_t range_start = 0;
    std::uint32_t range_end = 0;

    std::string_view text() const { return {buffer.data(), text_length}; }
};

class CssHandler;

// One per sheet or attribute being parsed; the parser's state lives here too.
struct CssLexer {
    // A source starting FF FE is read as 16-bit little-endian units from byte 2.
    explicit CssLexer(std::span<const std::uint8_t> source, CssHandler* handler = nullptr);

    std::span<const std::uint8_t> source;
    std::uint32_t length = 0;  // source bytes; also the step budget of every loop
    bool wide = false;
    std::uint32_t first = 0;   // offset of the first character (0, or 2 after the mark)
    std::uint32_t limit = 0;   // offset past the last whole character
    std::uint32_t offset = 0;  // offset of the next character
    CssToken token;
    std::uint32_t token_line = 0;  // where the current token started; reports carry these
    std::uint32_t token_column = 0;
    CssHandler* handler = nullptr;

    // Line counting runs behind the reads, up to each token's start, so a
    // character read twice after a push-back is counted once.
    struct LineCount {
        std::uint32_t offset = 0;  // next character to count
        std::uint32_t line = 1;
        std::uint32_t column = 0;
        std::int32_t previous = 0;
    } lines;
};

// ---- tokenizer ------------------------------------------------------------------

// Reads the next token into lexer.token; false when the input ends first.
bool next_token(CssLexer& lexer);

// One character (a byte, or a 16-bit unit in wide mode); -1 at the end.
std::int32_t next_char(CssLexer& lexer);
// Moves back over `count` characters (never before the first).
void unread(CssLexer& lexer, std::uint32_t count);
// No character left.
bool at_end(const CssLexer& lexer);

// Sub-readers; the name and string readers return the full character count and
// leave the text in the token.
std::uint32_t read_name(CssLexer& lexer);
std::uint32_t read_string(CssLexer& lexer, std::int32_t quote);
// After a backslash: the escaped character's value, -1 at the end.
std::int32_t read_escape(CssLexer& lexer);
// After «url(»: the address into the token text.
void read_url(CssLexer& lexer);

struct Decimal {
    std::uint32_t status = 0;  // 0, or 0x800B0002 when the digits do not fit 32 bits
    std::uint32_t value = 0;
};
inline constexpr std::uint32_t kStatusDecimalTooLarge = 0x800b0002u;

// Leading white space, then a run of digits (none gives 0).
Decimal parse_decimal(std::span<const std::uint8_t> bytes);

// ---- attribute value readers ------------------------------------------------------
// Presentational HTML attributes count by their first word only: leading blanks
// skipped, the word runs to the next blank, its first 256 bytes kept.

inline constexpr std::size_t kFirstWordLimit = 256;
std::string_view first_word(std::string_view value);

// The first word's number when it is made of decimal digits only (a value past
// 32 bits gives 4294967295); none otherwise.
std::optional<std::uint32_t> parse_integer(std::string_view value);

// HTML attribute keywords; an id is the position plus one.
inline constexpr std::array<std::string_view, 69> ATTRIBUTE_KEYWORDS = {
    "above", "all", "aqua", "auto", "baseline", "below", "black", "blue", "border", "bottom", "box", "button",
    "center", "char", "checkbox", "circle", "col", "colgroup", "cols", "data", "default", "disc", "file",
    "fuchsia", "get", "gray", "green", "groups", "hidden", "hsides", "image", "justify", "left", "lhs", "lime",
    "ltr", "maroon", "middle", "navy", "no", "none", "object", "olive", "password", "poly", "post", "purple",
    "radio", "rect", "red", "ref", "reset", "rhs", "right", "row", "rowgroup", "rows", "rtl", "silver", "square",
    "submit", "teal", "text", "top", "void", "vsides", "white", "yellow", "yes",};

// The keyword id of the first word, ASCII case ignored; none when it is no keyword.
std::optional<std::uint32_t> squeeze_token(std::string_view value);

// The id of a keyword known when compiling; an unknown word does not compile.
consteval std::uint32_t attribute_keyword(std::string_view word) {
    for (std::size_t i = 0; i < ATTRIBUTE_KEYWORDS.size(); ++i)
        if (ATTRIBUTE_KEYWORDS[i] == word) return static_cast<std::uint32_t>(i + 1);
    throw "not an attribute keyword";
}

// A colour name or six hex digits (one leading «#» dropped from a longer word),
// as red + green × 256 + blue × 65536; none otherwise.
std::optional<std::uint32_t> parse_html_color(std::string_view value);

// ---- parser ---------------------------------------------------------------------

// Construct kinds of begin and end.
enum class Construct : std::uint32_t {
    Import = 1,
    Media = 2,
    MediaBlock = 3,
    Page = 4,
    FontFace = 5,
    Ruleset = 6,
    SelectorList = 7,
    DeclarationBlock = 8,
    Selector = 9,
    SimpleSelector = 10,
    Declaration = 11,
    FunctionValue = 12,  // only its end is sent
};

// Value types of the number event (the number token kinds); a number's
// payload keeps them as they are.
enum class NumberType : std::uint32_t {
    Number = 1,
    Dimension = 2,
    Percentage = 3,
    Em = 4,
    Ex = 5,
    Length = 6,
    Angle = 7,
    Time = 8,
    Frequency = 9,
};

enum class Sign : std::uint32_t { None = 1, Plus = 22, Minus = 23 };

// How an attribute condition compares; a condition keeps it as its code.
enum class Match : std::uint32_t { Exists = 1, Equals = 2, Includes = 3, DashMatch = 4 };

// The number an enum of this file stands for in a record or a code field.
template <class E>
constexpr std::uint32_t code(E e) {
    return static_cast<std::uint32_t>(e);
}

inline constexpr std::uint32_t kCombinatorChild = 11;
inline constexpr std::uint32_t kCombinatorAdjacent = 12;
inline constexpr std::uint32_t kOperatorSlash = 31;
inline constexpr std::uint32_t kOperatorComma = 32;

// Receives the parser's events, in this order of operations. A negative result
// makes the parser treat the construct being parsed as failed. Texts are the
// token's (at most 2048 bytes) and live only for the call.
class CssHandler {
public:
    virtual ~CssHandler() = default;
    virtual std::int32_t report(std::uint32_t code, std::uint32_t line, std::uint32_t column) = 0;
    virtual std::int32_t begin(Construct construct) = 0;
    virtual std::int32_t end(Construct construct) = 0;
    virtual std::int32_t charset(std::string_view text) = 0;
    virtual std::int32_t import(std::string_view address) = 0;
    virtual std::int32_t import_medium(std::uint32_t media_id, std::string_view name) = 0;
    virtual std::int32_t media_medium(std::uint32_t media_id, std::string_view name) = 0;
    virtual std::int32_t page_name(std::string_view name, std::string_view pseudo) = 0;
    virtual std::int32_t element_name(std::string_view name) = 0;
    virtual std::int32_t attribute_condition(std::string_view name, Match match, bool value_is_string,
                                             std::string_view value) = 0;
    virtual std::int32_t id_condition(std::string_view id) = 0;
    virtual std::int32_t pseudo_condition(std::uint32_t code, std::string_view name, std::string_view argument) = 0;
    virtual std::int32_t combinator(std::uint32_t kind, std::uint32_t character) = 0;
    virtual std::int32_t property(std::string_view name) = 0;
    virtual std::int32_t number(Sign sign, NumberType type, Unit unit, std::uint32_t integer,
                                std::uint32_t fraction, std::uint32_t fraction_digits) = 0;
    virtual std::int32_t color(std::uint32_t rgb) = 0;  // red + green × 256 + blue × 65536
    virtual std::int32_t string(std::string_view text) = 0;
    virtual std::int32_t identifier(std::string_view text) = 0;
    virtual std::int32_t uri(std::string_view address) = 0;
    virtual std::int32_t unicode_range(std::uint32_t start, std::uint32_t end) = 0;
    virtual std::int32_t function(std::uint32_t depth, Sign sign, std::string_view name) = 0;
    virtual std::int32_t operator_(std::uint32_t code) = 0;
    virtual std::int32_t important() = 0;
};

// Media type id of a medium name (0 unknown): all 1 ... tv 10.
std::uint32_t media_id(std::string_view name);
// Pseudo-class or pseudo-element code (0 unknown): first-child 1 ... lang 7, first-line 101 ... after 104.
std::uint32_t pseudo_code(std::string_view name);

// The whole-sheet grammar: statements to the end of the input.
void parse_sheet(CssLexer& lexer);
// A declaration list, entered after «{» or at the start of a style attribute;
// ends at «}» or at the end of the input. Negative on a failure before the end.
std::int32_t parse_declaration(CssLexer& lexer);

}  // namespace css::lex

/*
 * Turns the bytes of one style sheet, or 16-bit little-endian units after an FF FE mark, into
 * tokens one at a time. next_token skips comments, then brings a line counter up to the token's
 * start, so characters that are read again after a push-back are counted once. It then picks a
 * sub-reader by the first character. The sub-readers move with next_char and unread and fill the
 * single CssToken kept in the lexer. Text is capped at kTextCapacity bytes while full_length keeps
 * counting, so units and at-keywords match only text that was not cut. parse_decimal works apart
 * from the lexer, on a plain byte span.
 */
#include "css/lex.h"

#include "css/fold.h"

#include <algorithm>
#include <limits>

namespace css::lex {

namespace {

// Caps the blanks skipped after «!» and after «#».
constexpr std::uint32_t kMaxBlankRun = 4194304;

bool is_blank(std::int32_t c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
bool is_digit(std::int32_t c) { return c >= '0' && c <= '9'; }
int hex_value(std::int32_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
// A backslash counts so that an escape can begin a name, and every code above 127 counts, which in
// wide mode takes in each non-ASCII unit.
bool is_name_start(std::int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\\' || c > 127; }
bool is_name_char(std::int32_t c) { return is_name_start(c) || is_digit(c) || c == '-' || c == '_'; }

// Offsets are byte offsets, so each character advances them by one byte, or by two in wide mode.
std::uint32_t unit_size(const CssLexer& lx) { return lx.wide ? 2 : 1; }

// Pushes back the last character unless the read found the end.
void unread_unless_end(CssLexer& lx, std::int32_t c) {
    // Reading at the end does not advance the offset, so pushing back there would step over a real
    // character.
    if (c >= 0) unread(lx, 1);
}

void clear_text(CssToken& t) {
    t.text_length = 0;
    t.full_length = 0;
}

void store(CssToken& t, std::int32_t c) {
    // Keeps only the first kTextCapacity characters and later ones only grow full_length, which
    // saturates instead of wrapping; a wide unit 0x263A is kept as 0x3A.
    if (t.text_length < kTextCapacity) t.buffer[t.text_length++] = static_cast<char>(c & 0xff);
    if (t.full_length < std::numeric_limits<std::uint32_t>::max()) ++t.full_length;
}

std::int32_t char_at(const CssLexer& lx, std::uint32_t at) {
    // Little-endian: the bytes 0x41 0x00 give 0x41. The second byte is in range because limit
    // leaves out a trailing half unit.
    if (lx.wide) return static_cast<std::int32_t>(lx.source[at] | lx.source[at + 1] << 8);
    return lx.source[at];
}

// Counts lines and columns up to and including the character at `at`: a line
// starts after LF, and after CR unless LF follows.
void count_lines_to(CssLexer& lx, std::uint32_t at) {
    auto& lc = lx.lines;
    if (at < lc.offset) lc = CssLexer::LineCount{lx.first, 1, 0, 0};  // never for growing starts
    const std::uint32_t step = unit_size(lx);
    for (; lc.offset <= at && lc.offset + step <= lx.limit; lc.offset += step) {
        const std::int32_t c = char_at(lx, lc.offset);
        if (lc.previous == '\n' || (lc.previous == '\r' && c != '\n')) {
            ++lc.line;
            lc.column = 1;
        } else {
            ++lc.column;
        }
        lc.previous = c;
    }
}

struct UnitName {
    std::string_view name;
    TokenKind kind;
    Unit id;
};
// Kept sorted by folded name, which the static_assert checks at compile time; each name gives the
// token kind and the unit id.
constexpr std::array<UnitName, 15> kUnits = {{
    {"cm", TokenKind::Length, Unit::Cm},  {"deg", TokenKind::Angle, Unit::Deg}, {"em", TokenKind::Ems, Unit::Em},
    {"ex", TokenKind::Exs, Unit::Ex},     {"grad", TokenKind::Angle, Unit::Grad}, {"hz", TokenKind::Freq, Unit::Hz},
    {"in", TokenKind::Length, Unit::In},  {"khz", TokenKind::Freq, Unit::KHz},  {"mm", TokenKind::Length, Unit::Mm},
    {"ms", TokenKind::Time, Unit::Ms},    {"pc", TokenKind::Length, Unit::Pc},  {"pt", TokenKind::Length, Unit::Pt},
    {"px", TokenKind::Length, Unit::Px},  {"rad", TokenKind::Angle, Unit::Rad}, {"s", TokenKind::Time, Unit::S},
}};
static_assert(sorted_folded(kUnits, [](const UnitName& u) { return u.name; }));

struct AtWord {
    std::string_view name;
    TokenKind kind;
};
constexpr std::array<AtWord, 5> kAtKeywords = {{
    {"charset", TokenKind::CharsetSym},
    {"font-face", TokenKind::FontFaceSym},
    {"import", TokenKind::ImportSym},
    {"media", TokenKind::MediaSym},
    {"page", TokenKind::PageSym},
}};
static_assert(sorted_folded(kAtKeywords, [](const AtWord& a) { return a.name; }));

void set_delim(CssToken& t, std::int32_t c) {
    t.kind = TokenKind::Delim;
    t.delimiter = static_cast<std::uint32_t>(c);
}

// Reads up to six hex digits starting with `c`; returns the first character
// after them (not pushed back) and adds the digits to `value`.
std::int32_t read_hex(CssLexer& lx, std::int32_t c, std::uint32_t& value, std::uint32_t& digits) {
    // Stops after six digits in all; `digits` carries over between calls, and a seventh hex digit
    // is returned as the next character.
    while (digits < 6 && hex_value(c) >= 0) {
        value = value * 16 + static_cast<std::uint32_t>(hex_value(c));
        ++digits;
        c = next_char(lx);
    }
    return c;
}

// After «U+» and a first character that is a hex digit or «?».
void read_range(CssLexer& lx, std::int32_t c) {
    auto& t = lx.token;
    t.kind = TokenKind::UnicodeRange;
    std::uint32_t value = 0, digits = 0;
    c = read_hex(lx, c, value, digits);
    std::uint32_t wild = 0;
    // Question marks fill only the positions the digits left, up to six.
    while (digits + wild < 6 && c == '?') {
        ++wild;
        c = next_char(lx);
    }
    if (wild > 0) {
        unread_unless_end(lx, c);
        const std::uint32_t span = (1u << (4 * wild)) - 1;
        t.range_start = value << (4 * wild);
        t.range_end = t.range_start | span;
        return;
    }
    t.range_start = t.range_end = value;
    if (c != '-') {
        unread_unless_end(lx, c);
        return;
    }
    const std::int32_t d = next_char(lx);
    // For «U+12-x», «x» and the «-» are pushed back and the token is the single value 0x12.
    if (hex_value(d) < 0) {
        unread_unless_end(lx, d);
        unread(lx, 1);  // the «-»
        return;
    }
    std::uint32_t end = 0, end_digits = 0;
    unread_unless_end(lx, read_hex(lx, d, end, end_digits));
    t.range_end = end;
}

// Digits of a number part: at most ten kept, more (or a value past 32 bits)
// flagged; stops at the first non-digit, which is returned unread.
std::int32_t read_digits(CssLexer& lx, std::uint64_t& value, std::uint32_t& digits) {
    for (;;) {
        const std::int32_t c = next_char(lx);
        // Every digit goes into the text; only the first ten go into the 64-bit value, which
        // cannot overflow it.
        if (!is_digit(c)) return c;
        store(lx.token, c);
        if (++digits <= 10) value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
}

void read_number(CssLexer& lx) {
    auto& t = lx.token;
    // next_token has already consumed the first character; stepping back lets read_digits see it,
    // and for «.5» it finds no integer digits.
    unread(lx, 1);
    std::uint64_t integer = 0;
    std::uint32_t integer_digits = 0;
    std::int32_t c = read_digits(lx, integer, integer_digits);
    // Saturates: «12345678901» (eleven digits) and «4294967296» both give 0xffffffff.
    t.integer = integer_digits > 10 || integer > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(integer);
    if (c == '.') {
        store(t, c);
        std::uint64_t fraction = 0;
        std::uint32_t fraction_digits = 0;
        c = read_digits(lx, fraction, fraction_digits);
        unread_unless_end(lx, c);
        if (fraction_digits == 0) {  // «12.» or «.x»: the point alone
            clear_text(t);
            set_delim(t, '.');
            return;
        }
        if (fraction_digits > 10 || fraction > 0xffffffffu) {
            // A fraction that does not fit becomes nine nines with nine digits.
            t.fraction = 999999999;
            t.fraction_digits = 9;
        } else {
            t.fraction = static_cast<std::uint32_t>(fraction);
            t.fraction_digits = fraction_digits;
        }
        // Reads the character after the fraction to test for a unit or a percent sign.
        c = next_char(lx);
    }
    if (is_name_start(c)) {
        // The name start is pushed back for read_name, and the cleared text then holds only the
        // unit: «12px» gives integer 12, text «px», kind Length.
        unread(lx, 1);
        clear_text(t);
        read_name(lx);
        const auto u = find_folded(kUnits, t.text(), [](const UnitName& x) { return x.name; });
        // A cut text cannot be a unit.
        if (u && t.full_length == t.text_length) {
            t.kind = kUnits[*u].kind;
            t.unit = kUnits[*u].id;
        } else {
            t.kind = TokenKind::Dimension;
            t.unit = Unit::Other;
        }
    } else if (c == '%') {
        t.kind = TokenKind::Percentage;
        t.unit = Unit::Percent;
    } else {
        unread_unless_end(lx, c);
        t.kind = TokenKind::Number;
        t.unit = Unit::None;
    }
}

// «!» and the word important, blanks allowed between; otherwise a Delim «!»
// and everything after it is read again.
void read_important(CssLexer& lx) {
    auto& t = lx.token;
    // Where a failed match rewinds to, giving up the skipped blanks and any partly matched word.
    const std::uint32_t after_mark = lx.offset;
    std::int32_t c = next_char(lx);
    for (std::uint32_t n = 0; n < kMaxBlankRun && is_blank(c); ++n) c = next_char(lx);
    constexpr std::string_view kWord = "important";
    std::size_t matched = 0;
    // Codes of 256 and above are never folded, so a wide unit cannot match.
    while (matched < kWord.size() && c >= 0 && c < 256 && fold_ascii(static_cast<unsigned char>(c)) == kWord[matched]) {
        ++matched;
        // The character after the final «t» is not read, so after «! important;» the offset sits
        // at «;».
        if (matched < kWord.size()) c = next_char(lx);
    }
    if (matched == kWord.size()) {
        t.kind = TokenKind::ImportantSym;
        return;
    }
    lx.offset = after_mark;
    set_delim(t, '!');
}

}  // namespace

CssLexer::CssLexer(std::span<const std::uint8_t> src, CssHandler* h) : source(src), handler(h) {
    // Clipped so that every offset fits 32 bits.
    length = static_cast<std::uint32_t>(std::min<std::size_t>(src.size(), std::numeric_limits<std::uint32_t>::max()));
    wide = length >= 2 && src[0] == 0xff && src[1] == 0xfe;
    first = wide ? 2 : 0;
    // A final half unit of a wide source reads as the end.
    limit = wide ? first + ((length - first) & ~1u) : length;
    offset = first;
    // The counter starts past the mark, so the mark takes no column.
    lines.offset = first;
}

bool at_end(const CssLexer& lx) { return lx.offset + unit_size(lx) > lx.limit; }

std::int32_t next_char(CssLexer& lx) {
    if (at_end(lx)) return -1;
    const std::int32_t c = char_at(lx, lx.offset);
    lx.offset += unit_size(lx);
    return c;
}

void unread(CssLexer& lx, std::uint32_t count) {
    const std::uint64_t back = std::uint64_t{count} * unit_size(lx);
    // Clamped: a move back past the first character stops there and never wraps below it.
    lx.offset = back > lx.offset - lx.first ? lx.first : lx.offset - static_cast<std::uint32_t>(back);
}

std::int32_t read_escape(CssLexer& lx) {
    const std::int32_t c = next_char(lx);
    // A non-hex character stands for itself: «\;» gives «;».
    if (c < 0 || hex_value(c) < 0) return c;
    std::uint32_t value = 0, digits = 0;
    const std::int32_t after = read_hex(lx, c, value, digits);
    // One blank after the hex digits ends the escape and is dropped: «\41 b» gives «A» and then
    // «b».
    if (!is_blank(after)) unread_unless_end(lx, after);
    return static_cast<std::int32_t>(value);
}

std::uint32_t read_name(CssLexer& lx) {
    auto& t = lx.token;
    for (;;) {
        std::int32_t c = next_char(lx);
        // The first non-name character is pushed back and left for the caller.
        if (!is_name_char(c)) {
            unread_unless_end(lx, c);
            break;
        }
        if (c == '\\') {
            c = read_escape(lx);
            // A backslash at the end of the input ends the name.
            if (c < 0) break;
        }
        store(t, c);
    }
    return t.full_length;
}

std::uint32_t read_string(CssLexer& lx, std::int32_t quote) {
    auto& t = lx.token;
    for (;;) {
        std::int32_t c = next_char(lx);
        // A string left open ends at the end of the input with the text read so far.
        if (c < 0 || c == quote) break;
        if (c == '\\') {
            const std::int32_t d = next_char(lx);
            if (d < 0) break;
            // A backslash before a newline continues the line and keeps nothing; CR LF is skipped
            // as one.
            if (d == '\n' || d == '\f') continue;
            if (d == '\r') {
                const std::int32_t e = next_char(lx);
                if (e != '\n') unread_unless_end(lx, e);
                continue;
            }
            // Steps back so that read_escape reads d as the escape's first character.
            unread(lx, 1);
            c = read_escape(lx);
            if (c < 0) break;
        }
        store(t, c);
    }
    return t.full_length;
}

void read_url(CssLexer& lx) {
    auto& t = lx.token;
    std::int32_t c = next_char(lx);
    while (is_blank(c)) c = next_char(lx);
    if (c == '"' || c == '\'') {
        // The quoted form stops at its closing quote; the bare form stops at a blank or «)».
        read_string(lx, c);
    } else {
        while (c >= 0 && !is_blank(c) && c != ')') {
            store(t, c);
            c = next_char(lx);
        }
        unread_unless_end(lx, c);
    }
    c = next_char(lx);
    while (is_blank(c)) c = next_char(lx);
    // Blanks and the closing «)» are consumed; anything else is pushed back for the next token.
    if (c != ')') unread_unless_end(lx, c);
}

bool next_token(CssLexer& lx) {
    auto& t = lx.token;
    clear_text(t);
    // Resets each payload field so that no value carries over from the previous token.
    t.delimiter = 0;
    t.integer = t.fraction = t.fraction_digits = 0;
    t.unit = Unit::None;
    t.range_start = t.range_end = 0;
    if (lx.length == 0) return false;

    std::int32_t c;
    for (;;) {
        // Set on each pass, so after a comment the start points past it.
        t.start = lx.offset;
        c = next_char(lx);
        if (c < 0) return false;
        if (c != '/') break;
        const std::int32_t d = next_char(lx);
        if (d != '*') {
            unread_unless_end(lx, d);
            break;
        }
        // A comment: no token. One left open ends the stream.
        bool star = false;
        for (;;) {
            const std::int32_t e = next_char(lx);
            if (e < 0) return false;
            if (star && e == '/') break;
            star = e == '*';
        }
    }
    // Lines are counted only here, up to the start, so push-backs inside the token are not counted
    // twice.
    count_lines_to(lx, t.start);
    lx.token_line = lx.lines.line;
    lx.token_column = lx.lines.column;

    if (c == '/') {
        set_delim(t, c);
    } else if (is_blank(c)) {
        t.kind = TokenKind::Space;
        // Each blank character is a Space token of its own.
        t.delimiter = static_cast<std::uint32_t>(c);
    } else if (c == '"' || c == '\'') {
        t.kind = TokenKind::String;
        read_string(lx, c);
    } else if (c == '-') {
        const std::int32_t d = next_char(lx);
        // e is -1 unless d is «-», so its push-back does nothing then; e goes back before d to
        // keep the order.
        const std::int32_t e = d == '-' ? next_char(lx) : -1;
        if (d == '-' && e == '>') {
            t.kind = TokenKind::Cdc;
        } else {
            unread_unless_end(lx, e);
            unread_unless_end(lx, d);
            set_delim(t, c);
        }
    } else if (c == '<') {
        std::uint32_t read = 0;
        bool cdo = true;
        for (const char want : std::string_view("!--")) {
            const std::int32_t d = next_char(lx);
            // Only characters actually read are counted, so «<!x» gives 2 and unread restores
            // exactly those.
            read += d >= 0;
            if (d != want) {
                cdo = false;
                break;
            }
        }
        if (cdo) {
            t.kind = TokenKind::Cdo;
        } else {
            unread(lx, read);
            set_delim(t, c);
        }
    } else if (c == '~' || c == '|') {
        const std::int32_t d = next_char(lx);
        if (d == '=') {
            t.kind = c == '~' ? TokenKind::Includes : TokenKind::DashMatch;
        } else {
            unread_unless_end(lx, d);
            set_delim(t, c);
        }
    } else if (is_name_start(c)) {
        std::uint32_t read = 0;  // characters read after the first
        // «U+» and «url(» are tried first; on failure everything read is pushed back and read
        // again as a name.
        if (c == 'U' || c == 'u') {
            const std::int32_t d = next_char(lx);
            read += d >= 0;
            if (d == '+') {
                const std::int32_t e = next_char(lx);
                if (hex_value(e) >= 0 || e == '?') {
                    read_range(lx, e);
                    t.end = lx.offset;
                    return true;
                }
                read += e >= 0;
            } else if (d == 'r' || d == 'R') {
                const std::int32_t e = next_char(lx);
                read += e >= 0;
                if (e == 'l' || e == 'L') {
                    const std::int32_t f = next_char(lx);
                    read += f >= 0;
                    if (f == '(') {
                        t.kind = TokenKind::Uri;
                        read_url(lx);
                        t.end = lx.offset;
                        return true;
                    }
                }
            }
        }
        // The extra one is c itself.
        unread(lx, read + 1);
        read_name(lx);
        const std::int32_t d = next_char(lx);
        if (d == '(') {
            // The «(» is consumed, and the text is the function name.
            t.kind = TokenKind::Function;
        } else {
            unread_unless_end(lx, d);
            t.kind = TokenKind::Ident;
        }
    } else if (c == '@') {
        read_name(lx);
        // An «@» with no name after it is a Delim.
        if (t.full_length == 0) {
            set_delim(t, c);
        } else {
            const auto at = find_folded(kAtKeywords, t.text(), [](const AtWord& a) { return a.name; });
            // A cut name is always a plain AtKeyword.
            t.kind = at && t.full_length == t.text_length ? kAtKeywords[*at].kind : TokenKind::AtKeyword;
        }
    } else if (c == '#') {
        std::int32_t d = next_char(lx);
        // Blanks between «#» and the name are skipped, so «# ff» gives Hash «ff».
        for (std::uint32_t n = 0; n < kMaxBlankRun && is_blank(d); ++n) d = next_char(lx);
        unread_unless_end(lx, d);
        read_name(lx);
        if (t.full_length > 0) t.kind = TokenKind::Hash;
        else set_delim(t, c);
    } else if (c == '!') {
        read_important(lx);
    } else if (is_digit(c) || c == '.') {
        read_number(lx);
    } else {
        set_delim(t, c);
    }
    // The offset just after the last character consumed.
    t.end = lx.offset;
    return true;
}

Decimal parse_decimal(std::span<const std::uint8_t> bytes) {
    std::size_t at = 0;
    while (at < bytes.size() && ((bytes[at] >= 9 && bytes[at] <= 13) || bytes[at] == ' ')) ++at;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; at < bytes.size() && is_digit(bytes[at]); ++at, ++digits)
        if (digits < 11) value = value * 10 + (bytes[at] - '0');
    if (digits > 10 || value > 0xffffffffu) return {kStatusDecimalTooLarge, 0xffffffffu};
    return {0, static_cast<std::uint32_t>(value)};
}

}  // namespace css::lex

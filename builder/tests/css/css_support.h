// Helpers of the style-sheet tests: tokens and parser events as text lines,
// and the escapes of the test-data files.
#pragma once

#include "css/lex.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace css_test {

// Joins texts (GCC 12 warns wrongly about «"literal" + std::string»).
template <class... T>
std::string cat(const T&... parts) {
    std::string s;
    (s.append(parts), ...);
    return s;
}

// Copies each character as one byte, with no terminator added.
inline std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// The same text as 16-bit little-endian units after FF FE.
inline std::vector<std::uint8_t> wide_bytes(std::string_view s) {
    // FF FE is the little-endian byte-order mark. Every byte of s becomes one unit with a zero
    // high byte. The UTF-8 é (C3 A9) therefore becomes the two units U+00C3 U+00A9, not U+00E9.
    std::vector<std::uint8_t> b = {0xff, 0xfe};
    for (const char c : s) {
        b.push_back(static_cast<std::uint8_t>(c));
        b.push_back(0);
    }
    return b;
}

// Backslash and double quote get a backslash. Control bytes and bytes from 0x7F up become \xNN in
// lower-case hex, so 0xE9 prints as \xe9. Every escape produced here is one that unescape reads
// back.
inline std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u >= 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", u);
            out += b;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

inline std::string character(std::uint32_t c) {
    // Four whitespace controls get their C escapes, and printable ASCII is quoted. Anything else
    // prints as U+ with at least four hex digits, so 0x1F600 gives U+1F600.
    if (c == '\n') return "'\\n'";
    if (c == '\t') return "'\\t'";
    if (c == '\r') return "'\\r'";
    if (c == '\f') return "'\\f'";
    if (c >= 0x20 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
    char b[16];
    std::snprintf(b, sizeof b, "U+%04X", c);
    return b;
}

inline const char* kind_name(css::lex::TokenKind k) {
    // Indexed by the enum's value. The first two values and any value past the end of the table
    // print as "?".
    static constexpr const char* kNames[] = {
        "?",         "?",         "Space",       "Cdo",         "Cdc",        "Includes",   "DashMatch", "String",
        "Ident",     "Hash",      "ImportSym",   "PageSym",     "MediaSym",   "FontFaceSym", "CharsetSym",
        "AtKeyword", "ImportantSym", "Ems",      "Exs",         "Length",     "Angle",      "Time",      "Freq",
        "Dimension", "Percentage", "Number",     "Uri",         "Function",   "UnicodeRange", "Delim"};
    const auto i = static_cast<std::uint32_t>(k);
    return i < std::size(kNames) ? kNames[i] : "?";
}

// One token: kind, its payload, and where it starts: «Length 12 u5 @1:1»,
// «Ems 1.50/2 u3 @1:1», «Ident "a" @1:1», «Delim '/' @1:2», «UnicodeRange A0-FF @1:1».
inline std::string render(const css::lex::CssLexer& lx) {
    using css::lex::TokenKind;
    const auto& t = lx.token;
    std::string s = kind_name(t.kind);
    char b[96];
    switch (t.kind) {
    case TokenKind::Space:
    case TokenKind::Delim:
        s += ' ';
        s += character(t.delimiter);
        break;
    case TokenKind::Ems:
    case TokenKind::Exs:
    case TokenKind::Length:
    case TokenKind::Angle:
    case TokenKind::Time:
    case TokenKind::Freq:
    case TokenKind::Dimension:
    case TokenKind::Percentage:
    case TokenKind::Number:
        // A number prints as integer, fraction and fraction digit count, then the unit code.
        // "1.50/2" is integer 1, fraction 50 with two digits. The count keeps apart fractions that
        // print alike, such as 5 with one digit and 5 with two.
        if (t.fraction_digits)
            std::snprintf(b, sizeof b, " %u.%u/%u u%u", t.integer, t.fraction, t.fraction_digits, css::lex::code(t.unit));
        else
            std::snprintf(b, sizeof b, " %u u%u", t.integer, css::lex::code(t.unit));
        s += b;
        // A dimension also carries its unit's text, which the unit code alone does not show.
        if (t.kind == TokenKind::Dimension) {
            s += ' ';
            s += quoted(t.text());
        }
        break;
    case TokenKind::UnicodeRange:
        std::snprintf(b, sizeof b, " %X-%X", t.range_start, t.range_end);
        s += b;
        break;
    case TokenKind::Cdo:
    case TokenKind::Cdc:
    case TokenKind::Includes:
    case TokenKind::DashMatch:
    case TokenKind::ImportantSym: break;
    // Text tokens print their stored text. When the full length is larger than the stored length,
    // "/full" follows, so a text cut at kTextCapacity still shows how long it really was.
    default:
        s += ' ';
        s += quoted(t.text());
        if (t.full_length != t.text_length) {
            s += '/';
            s += std::to_string(t.full_length);
        }
    }
    // The position is the line and column where the token begins.
    std::snprintf(b, sizeof b, " @%u:%u", lx.token_line, lx.token_column);
    return s + b;
}

// Over any input: token starts grow, every token takes at least one byte,
// texts stay in their buffer and keep their full count, and the stream ends
// within the length budget. The first broken rule, or an empty text.
inline std::string token_bounds_error(const std::vector<std::uint8_t>& source) {
    css::lex::CssLexer lx(source);
    std::uint32_t last_start = 0, count = 0;
    while (css::lex::next_token(lx)) {
        const auto& t = lx.token;
        // Starts may repeat but never decrease.
        if (t.start < last_start) return "token start went back";
        // The end is exclusive, must lie past the start, and must stay within the source.
        if (t.end <= t.start || t.end > lx.length) return "token end out of range";
        // The stored length must be the full length capped at kTextCapacity.
        if (t.text_length != std::min(t.full_length, css::lex::kTextCapacity)) return "text length and full count differ";
        // More tokens than source bytes can only happen if some token consumed nothing. This check
        // also ends a lexer that would otherwise loop forever.
        if (++count > lx.length) return "more tokens than bytes";
        last_start = t.start;
    }
    return {};
}

inline std::vector<std::string> tokens_of(const std::vector<std::uint8_t>& source) {
    css::lex::CssLexer lx(source);
    std::vector<std::string> out;
    while (css::lex::next_token(lx)) out.push_back(render(lx));
    return out;
}
inline std::vector<std::string> tokens_of(std::string_view source) { return tokens_of(bytes(source)); }

// Records every event as a line; can answer -1 to the n-th event (1-based).
class Recorder : public css::lex::CssHandler {
public:
    // With fail_at at 0 the recorder never fails, because the list already holds at least one line
    // when add compares.
    std::vector<std::string> lines;
    std::size_t fail_at = 0;
    bool with_positions = true;  // report lines carry line:column

    std::int32_t report(std::uint32_t code, std::uint32_t line, std::uint32_t column) override {
        // Positions can be turned off so that the same report lines compare equal wherever the
        // error occurs.
        return with_positions ? add("report " + std::to_string(code) + " " + std::to_string(line) + ":" +
                                    std::to_string(column))
                              : add("report " + std::to_string(code));
    }
    std::int32_t begin(css::lex::Construct k) override { return add("begin " + std::to_string(css::lex::code(k))); }
    std::int32_t end(css::lex::Construct k) override { return add("end " + std::to_string(css::lex::code(k))); }
    std::int32_t charset(std::string_view t) override { return add("charset " + quoted(t)); }
    std::int32_t import(std::string_view t) override { return add("import " + quoted(t)); }
    std::int32_t import_medium(std::uint32_t id, std::string_view t) override {
        return add("import_medium " + std::to_string(id) + " " + quoted(t));
    }
    std::int32_t media_medium(std::uint32_t id, std::string_view t) override {
        return add("media_medium " + std::to_string(id) + " " + quoted(t));
    }
    std::int32_t page_name(std::string_view n, std::string_view p) override {
        return add("page_name " + quoted(n) + " " + quoted(p));
    }
    std::int32_t element_name(std::string_view t) override { return add("element_name " + quoted(t)); }
    std::int32_t attribute_condition(std::string_view n, css::lex::Match m, bool s, std::string_view v) override {
        // Prints the match code, then whether the value came from a string or an identifier, then
        // the value.
        return add("attribute_condition " + quoted(n) + " " + std::to_string(css::lex::code(m)) + (s ? " string " : " ident ") +
                   quoted(v));
    }
    std::int32_t id_condition(std::string_view t) override { return add("id_condition " + quoted(t)); }
    std::int32_t pseudo_condition(std::uint32_t c, std::string_view n, std::string_view a) override {
        return add("pseudo_condition " + std::to_string(c) + " " + quoted(n) + " " + quoted(a));
    }
    std::int32_t combinator(std::uint32_t k, std::uint32_t c) override {
        return add("combinator " + std::to_string(k) + " " + character(c));
    }
    std::int32_t property(std::string_view t) override { return add("property " + quoted(t)); }
    std::int32_t number(css::lex::Sign sign, css::lex::NumberType type, css::lex::Unit unit, std::uint32_t i,
                        std::uint32_t f, std::uint32_t d) override {
        char b[96];
        std::snprintf(b, sizeof b, "number %u %u %u %u %u %u", css::lex::code(sign), css::lex::code(type),
                      css::lex::code(unit), i, f, d);
        return add(b);
    }
    std::int32_t color(std::uint32_t rgb) override {
        char b[32];
        // Red sits in the low byte, green in the next and blue in the third. The packed 0x0000FF
        // therefore prints as #ff0000.
        std::snprintf(b, sizeof b, "color #%02x%02x%02x", rgb & 0xff, (rgb >> 8) & 0xff, (rgb >> 16) & 0xff);
        return add(b);
    }
    std::int32_t string(std::string_view t) override { return add("string " + quoted(t)); }
    std::int32_t identifier(std::string_view t) override { return add("identifier " + quoted(t)); }
    std::int32_t uri(std::string_view t) override { return add("uri " + quoted(t)); }
    std::int32_t unicode_range(std::uint32_t s, std::uint32_t e) override {
        char b[48];
        std::snprintf(b, sizeof b, "unicode_range %X %X", s, e);
        return add(b);
    }
    std::int32_t function(std::uint32_t depth, css::lex::Sign sign, std::string_view n) override {
        return add("function " + std::to_string(depth) + " " + std::to_string(css::lex::code(sign)) + " " + quoted(n));
    }
    std::int32_t operator_(std::uint32_t c) override { return add("operator " + std::to_string(c)); }
    std::int32_t important() override { return add("important"); }

private:
    std::int32_t add(std::string line) {
        lines.push_back(std::move(line));
        // Answers -1 exactly when this line is the fail_at-th one. Since the count only grows, at
        // most one event in a recorder's life fails.
        return lines.size() == fail_at ? -1 : 0;
    }
};

// Parses a whole sheet and returns every handler event in order. The flag controls whether report
// lines carry positions.
inline std::vector<std::string> sheet_events(std::string_view source, bool positions = true) {
    Recorder r;
    r.with_positions = positions;
    const auto b = bytes(source);
    css::lex::CssLexer lx(b, &r);
    css::lex::parse_sheet(lx);
    return r.lines;
}

inline std::vector<std::string> declaration_events(std::string_view source) {
    Recorder r;
    const auto b = bytes(source);
    css::lex::CssLexer lx(b, &r);
    // Parses a declaration list, as in a style attribute, with positions always on.
    css::lex::parse_declaration(lx);
    return r.lines;
}

// Test-data strings: \n \t \r \f \\ \" and \xNN.
inline std::string unescape(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A backslash that is the last character is kept literally.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        switch (c) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'f': out += '\f'; break;
        case 'x':
            // The next two characters are read as hex and then skipped. For example, \x0a gives a
            // line feed.
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
            break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace css_test

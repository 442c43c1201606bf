// The readers of presentational attribute values: integers, keywords and
// colours, each from the value's first word.
#include "css/fold.h"
#include "css/lex.h"
#include "css/values.h"

namespace css::lex {

namespace {

// Only tab, line feed, form feed, carriage return and space count as blanks here; a vertical tab
// or a no-break space stays part of the word.
bool blank(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Returns -1 for anything that is not a hex digit, which parse_html_color takes as the sign to
// reject the whole colour.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The keyword list's folded order is checked at compile time, so reordering ATTRIBUTE_KEYWORDS out
// of order fails to build instead of failing lookups.
static_assert(sorted_folded(ATTRIBUTE_KEYWORDS, kSelf));

}  // namespace

std::string_view first_word(std::string_view value) {
    std::size_t start = 0;
    while (start < value.size() && blank(value[start])) ++start;
    std::size_t end = start;
    while (end < value.size() && !blank(value[end])) ++end;
    // A value of only blanks gives an empty word, and a long word is cut to kFirstWordLimit bytes.
    return value.substr(start, std::min(end - start, kFirstWordLimit));
}

std::optional<std::uint32_t> parse_integer(std::string_view value) {
    const std::string_view word = first_word(value);
    if (word.empty()) return std::nullopt;
    for (const char c : word)
        if (c < '0' || c > '9') return std::nullopt;
    return parse_decimal(bytes_of(word)).value;
}

std::optional<std::uint32_t> squeeze_token(std::string_view value) {
    const auto at = find_folded(ATTRIBUTE_KEYWORDS, first_word(value), kSelf);
    if (!at) return std::nullopt;
    // The keyword's position plus one, so the first keyword gives 1.
    return static_cast<std::uint32_t>(*at + 1);
}

std::optional<std::uint32_t> parse_html_color(std::string_view value) {
    std::string_view word = first_word(value);
    if (const auto named = values::find_colour(word))
        return std::uint32_t{named->red} | std::uint32_t{named->green} << 8 | std::uint32_t{named->blue} << 16;
    // The '#' is dropped only from words longer than six characters, so "#abcde" keeps it and
    // fails on '#'. Characters past the sixth digit are ignored: "#1a2b3c9" reads as "1a2b3c".
    if (word.size() < 6) return std::nullopt;
    if (word.size() > 6 && word[0] == '#') word.remove_prefix(1);
    std::uint32_t rgb = 0;
    for (std::size_t i = 0; i < 6; i += 2) {
        const int hi = hex_digit(word[i]);
        const int lo = hex_digit(word[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // The shift is 0, 8 and 16 for i = 0, 2 and 4, so red lands in the low byte, as for named
        // colours: "#102030" gives 0x302010.
        rgb |= static_cast<std::uint32_t>(hi * 16 + lo) << (4 * i);
    }
    return rgb;
}

}  // namespace css::lex

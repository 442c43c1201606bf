#include "dom/entities.h"
#include "dom/html_reader.h"

#include <array>

namespace dom {
namespace {

// Numeric references 0x80-0x9F read as the windows-1252 meaning of that byte; its
// five undefined bytes keep their value.
constexpr std::array<std::uint16_t, 32> kC1{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool is_upper(std::uint32_t c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(std::uint32_t c) { return c >= 'a' && c <= 'z'; }
bool is_digit(std::uint32_t c) { return c >= '0' && c <= '9'; }
bool is_alnum(std::uint32_t c) { return is_upper(c) || is_lower(c) || is_digit(c); }

int hex_value(std::uint32_t c) {
    if (is_digit(c)) return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// The character at k of an entry's name; 0 past its end.
std::uint32_t name_char(std::size_t entry, std::size_t k) {
    const std::string_view name = ENTITY_TABLE[entry].name;
    return k < name.size() ? static_cast<unsigned char>(name[k]) : 0;
}

// A named reference; `found` false when there is none.
std::uint32_t read_named(HtmlReader& r, std::uint32_t first, bool attribute, bool& found) {
    found = false;
    const EntityRange range = is_upper(first) ? ENTITY_INDEX_UPPER[first - 'A'] : ENTITY_INDEX_LOWER[first - 'a'];
    std::size_t lo = range.first, hi = range.end;  // the candidates
    if (lo == hi) return 0;
    std::size_t k = 1;
    std::size_t remembered = ENTITY_TABLE.size();
    std::size_t remembered_pos = 0;
    std::uint32_t c;
    for (;;) {
        if (ENTITY_TABLE[lo].name.size() == k) {
            remembered = lo;  // a full match so far
            remembered_pos = r.pos;
        }
        c = r.next_char();
        if (!is_alnum(c)) break;
        while (lo < hi && name_char(lo, k) < c) ++lo;
        while (lo < hi && name_char(hi - 1, k) > c) --hi;
        if (lo == hi) break;
        ++k;
    }
    if (lo < hi && ENTITY_TABLE[lo].name.size() == k) {
        // Ended on a character that is neither letter nor digit right after a name.
        if (!attribute) {
            if (c != ';' && c != HtmlReader::END) r.put_back();
        } else if (c != ';') {
            return 0;
        }
        found = true;
        return ENTITY_TABLE[lo].code_point;
    }
    // Text may stop at the longest name matched on the way (&copyx is U+00A9, x).
    if (!attribute && remembered < ENTITY_TABLE.size()) {
        r.seek(remembered_pos);
        found = true;
        return ENTITY_TABLE[remembered].code_point;
    }
    return 0;
}

// A numeric reference after "&#"; `found` false when there is none.
std::uint32_t read_numeric(HtmlReader& r, bool attribute, bool& found) {
    found = false;
    std::uint32_t c = r.next_char();
    std::uint64_t value = 0;
    if (c == 'x' || c == 'X') {
        c = r.next_char();
        if (hex_value(c) < 0) return 0;
        while (c == '0') c = r.next_char();
        if (hex_value(c) < 0) return 0;
        for (int digits = 0; hex_value(c) >= 0; c = r.next_char()) {
            if (++digits > 8) return 0;
            value = value * 16 + static_cast<std::uint64_t>(hex_value(c));
        }
    } else if (is_digit(c)) {
        while (c == '0') c = r.next_char();
        if (!is_digit(c)) return 0;
        for (int digits = 0; is_digit(c); c = r.next_char()) {
            if (++digits > 10) return 0;
            value = value * 10 + (c - '0');
        }
        if (value > 0xFFFFFFFFu) return 0;
    } else {
        return 0;
    }
    if (!attribute) {
        if (c != ';' && c != HtmlReader::END) r.put_back();
    } else if (c != ';') {
        return 0;
    }
    found = true;
    if (value >= 0x80 && value <= 0x9F) return kC1[value - 0x80];
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::uint32_t read_char_ref(HtmlReader& r) {
    const std::size_t p = r.pos;
    const bool attribute = r.current_attr != 0;
    bool found = false;
    const std::uint32_t c = r.next_char();
    std::uint32_t value = 0;
    if (is_upper(c) || is_lower(c)) {
        value = read_named(r, c, attribute, found);
    } else if (c == '#') {
        value = read_numeric(r, attribute, found);
    }
    if (found) return value;
    r.seek(p);
    return '&';
}

}  // namespace dom

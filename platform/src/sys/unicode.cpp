/*
 * Wraps ICU for per-character properties and for lower-casing and case-folding UTF-8 text.
 * Whole-string mappings pass UTF-8 to UTF-16, through the ICU mapping, and back to UTF-8 in
 * map_utf8, with each ICU step run by fill, which grows its buffer once to the length ICU asks
 * for; if any step fails, the input comes back unchanged. Single characters go through
 * is_character first, so surrogates and values past U+10FFFF never reach ICU. trim_ends strips
 * matching characters from both ends without cutting into a multi-byte character.
 */
#include "sys/unicode.h"

#include "sys/utf8.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <cstdint>
#include <vector>

namespace sys {

namespace {

// Unicode scalar values only: the surrogate range and anything past U+10FFFF are rejected.
bool is_character(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// Runs an ICU string function that reports the length it needs when the
// buffer is short.
template <class Char, class Fn>
bool fill(std::vector<Char>& out, Fn fn) {
    // The first call uses the buffer as sized; on overflow ICU reports the length it needs, the
    // buffer grows to it and a second call runs. A second overflow gives false. On success the
    // buffer shrinks to the length written, dropping any slack.
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = fn(out.data(), static_cast<int32_t>(out.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(static_cast<std::size_t>(n));
            continue;
        }
        if (U_FAILURE(status)) return false;
        out.resize(static_cast<std::size_t>(n));
        return true;
    }
    return false;
}

std::vector<UChar> lower_utf16(const UChar* src, int32_t len) {
    // Lower-casing can lengthen text, e.g. U+0130 becomes U+0069 U+0307, so 8 spare units usually
    // spare the second ICU call; the empty locale is the root locale.
    std::vector<UChar> out(static_cast<std::size_t>(len) + 8);
    if (!fill(out, [&](UChar* d, int32_t cap, UErrorCode* st) { return u_strToLower(d, cap, src, len, "", st); }))
        out.assign(src, src + len);
    return out;
}

}  // namespace

std::u32string lower_case(char32_t c) {
    // Non-characters come back as themselves, one element long.
    if (!is_character(c)) return std::u32string(1, c);
    UChar src[2];
    int32_t len = 0;
    U16_APPEND_UNSAFE(src, len, static_cast<UChar32>(c));
    std::vector<UChar> low = lower_utf16(src, len);
    std::u32string out;
    // The mapping may yield more than one code point, so the UTF-16 result is decoded back one
    // code point at a time.
    for (int32_t i = 0; i < static_cast<int32_t>(low.size());) {
        UChar32 cp;
        U16_NEXT(low.data(), i, static_cast<int32_t>(low.size()), cp);
        out.push_back(static_cast<char32_t>(cp));
    }
    return out;
}

char32_t simple_lower_case(char32_t c) {
    if (!is_character(c)) return c;
    // The one-to-one mapping: U+0130 gives only U+0069 here, where lower_case gives two
    // characters.
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

namespace {

// UTF-8 text through an ICU mapping of UTF-16 text; the text unchanged when ICU fails.
template <class Map>
std::string map_utf8(std::string_view utf8, Map map_utf16) {
    if (utf8.empty()) return {};
    // Keeps the lengths passed to ICU within int32_t; text longer than this is returned as it is.
    if (utf8.size() > static_cast<std::size_t>(INT32_MAX / 4)) return std::string(utf8);
    const auto len8 = static_cast<int32_t>(utf8.size());
    // Each input byte yields at most one UTF-16 unit, so this first size is already enough.
    std::vector<UChar> wide(utf8.size());
    if (!fill(wide, [&](UChar* d, int32_t cap, UErrorCode* st) {
            int32_t n = 0;
            // Ill-formed UTF-8 becomes U+FFFD instead of failing the conversion, so such text is
            // still mapped.
            u_strFromUTF8WithSub(d, cap, &n, utf8.data(), len8, 0xFFFD, nullptr, st);
            return n;
        }))
        return std::string(utf8);
    std::vector<UChar> mapped = map_utf16(wide.data(), static_cast<int32_t>(wide.size()));
    // Three bytes per unit covers any output: a BMP unit needs at most three, a surrogate pair
    // four for its two units.
    std::vector<char> out(mapped.size() * 3);
    if (!fill(out, [&](char* d, int32_t cap, UErrorCode* st) {
            int32_t n = 0;
            u_strToUTF8(d, cap, &n, mapped.data(), static_cast<int32_t>(mapped.size()), st);
            return n;
        }))
        return std::string(utf8);
    return std::string(out.begin(), out.end());
}

std::vector<UChar> fold_utf16(const UChar* src, int32_t len) {
    // Folding can lengthen text too, e.g. U+00DF folds to "ss", hence the same slack.
    std::vector<UChar> out(static_cast<std::size_t>(len) + 8);
    if (!fill(out, [&](UChar* d, int32_t cap, UErrorCode* st) {
            return u_strFoldCase(d, cap, src, len, U_FOLD_CASE_DEFAULT, st);
        }))
        out.assign(src, src + len);
    return out;
}

}  // namespace

std::string lower_case(std::string_view utf8) { return map_utf8(utf8, lower_utf16); }

std::string fold_case(std::string_view utf8) { return map_utf8(utf8, fold_utf16); }

bool is_white_space(char32_t c) {
    return is_character(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_blank(std::string_view utf8) {
    // An empty string counts as blank.
    std::size_t pos = 0;
    while (pos < utf8.size())
        if (!is_white_space(utf8::next(utf8, pos))) return false;
    return true;
}

namespace {

// Takes the characters `trimmed` answers true for off both ends. From the back only a whole
// well-formed character counts: the at most three continuation bytes before the end and their
// lead must decode to a character that ends exactly there.
template <class Trimmed>
std::string_view trim_ends(std::string_view s, const Trimmed& trimmed) {
    // The front stops at the first ill-formed byte or the first character not trimmed.
    while (!s.empty()) {
        const utf8::Decoded d = utf8::decode_at(s, 0);
        if (!d.valid || !trimmed(d.c)) break;
        s.remove_prefix(d.size);
    }
    while (!s.empty()) {
        std::size_t start = s.size() - 1;
        while (start > 0 && utf8::is_continuation(s[start]) && s.size() - start < 4) --start;
        const utf8::Decoded d = utf8::decode_at(s, start);
        // A lead whose sequence would end elsewhere, or stray continuation bytes, stop the trim
        // and leave those bytes in place.
        if (!d.valid || start + d.size != s.size() || !trimmed(d.c)) break;
        s.remove_suffix(d.size);
    }
    return s;
}

}  // namespace

std::string_view trim_white_space(std::string_view utf8) {
    return trim_ends(utf8, [](char32_t c) { return is_white_space(c); });
}

std::string_view trim_white_space_and_nul(std::string_view utf8) {
    return trim_ends(utf8, [](char32_t c) { return c == 0 || is_white_space(c); });
}

bool is_alphabetic(char32_t c) {
    return is_character(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

// General categories Nd, Nl and No, so Roman numeral U+216B and the fraction U+00BD both count.
bool is_numeric(char32_t c) {
    if (!is_character(c)) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER:
            return true;
        default:
            return false;
    }
}

bool is_printable(char32_t c) {
    // U+0020 is tested first because the switch rejects the space separators; U+00A0 and U+3000
    // stay unprintable.
    if (c == U' ') return true;
    if (!is_character(c)) return false;
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SPACE_SEPARATOR:
            return false;
        default:
            return true;
    }
}

}  // namespace sys

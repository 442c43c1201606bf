// Unicode character properties and case mapping (ICU's data).
#pragma once

#include <string>
#include <string_view>

namespace sys {

// The full lower-case mapping of one character, without context: "İ" gives
// "i\u0307", "Σ" gives "σ". A code point that is not a character (a surrogate,
// above U+10FFFF) maps to itself.
std::u32string lower_case(char32_t c);

// The simple (one-character) lower-case mapping: "İ" gives "i"; characters
// without one map to themselves.
char32_t simple_lower_case(char32_t c);

// Full lower-casing of UTF-8 text, language-neutral, with the final-sigma rule
// ("ΟΔΟΣ" → "οδος"). Invalid UTF-8 sequences become U+FFFD first.
std::string lower_case(std::string_view utf8);

// Full case folding of UTF-8 text, for comparing names without regard to case
// ("Straße" and "STRASSE" fold alike). Invalid UTF-8 sequences become U+FFFD first.
std::string fold_case(std::string_view utf8);

// The White_Space property (tab..CR, space, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// Whether UTF-8 text holds nothing but white space (true when empty); an invalid byte is not white space.
bool is_blank(std::string_view utf8);

// UTF-8 text without the white space at either end; inner white space stays. An ill-formed
// byte is not white space, so it stays, and so does the white space on its inner side.
std::string_view trim_white_space(std::string_view utf8);
// The same, also trimming U+0000 mixed with the white space at either end (paragraph text
// of a document may be padded with NULs).
std::string_view trim_white_space_and_nul(std::string_view utf8);

// The Alphabetic property.
bool is_alphabetic(char32_t c);

// A number character: general category Nd, Nl or No ("7", "Ⅻ", "½").
bool is_numeric(char32_t c);

// Whether a character shows as itself in a quoted text: not a control, format, surrogate, private-use,
// unassigned, line, paragraph or space separator character, the space U+0020 excepted.
bool is_printable(char32_t c);

}  // namespace sys

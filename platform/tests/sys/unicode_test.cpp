#include "sys/unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <utility>

namespace {

std::string hex(char32_t c) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

TEST(SysUnicode, CharacterTable) {
    struct Case {
        char32_t c;
        std::u32string lower;  // full mapping
        char32_t simple;       // one-character mapping
        bool white_space, alphabetic, numeric;
    };
    const Case cases[] = {
        {U'A', U"a", U'a', false, true, false},
        {U'z', U"z", U'z', false, true, false},
        {U'\u0130', U"i\u0307", U'i', false, true, false},  // İ: two characters in full, one in simple
        {U'\u00DF', U"\u00DF", U'\u00DF', false, true, false},  // ß is already lower case
        {U'\u1E9E', U"\u00DF", U'\u00DF', false, true, false},  // capital sharp s
        {U'\u03A3', U"\u03C3", U'\u03C3', false, true, false},  // Σ alone: no final form without context
        {U'\u00C9', U"\u00E9", U'\u00E9', false, true, false},
        {U'\u0410', U"\u0430", U'\u0430', false, true, false},  // Cyrillic А
        {U'\u05D0', U"\u05D0", U'\u05D0', false, true, false},  // Hebrew alef: no case
        {U'7', U"7", U'7', false, false, true},
        {U'\u0663', U"\u0663", U'\u0663', false, false, true},  // Arabic-Indic three (Nd)
        {U'\u2167', U"\u2177", U'\u2177', false, true, true},   // Roman numeral eight (Nl), has a lower case
        {U'\u00BD', U"\u00BD", U'\u00BD', false, false, true},  // ½ (No)
        {U'_', U"_", U'_', false, false, false},
        {U' ', U" ", U' ', true, false, false},
        {U'\t', U"\t", U'\t', true, false, false},
        {U'\u000B', U"\u000B", U'\u000B', true, false, false},
        {U'\u0085', U"\u0085", U'\u0085', true, false, false},
        {U'\u00A0', U"\u00A0", U'\u00A0', true, false, false},  // no-break space
        {U'\u2007', U"\u2007", U'\u2007', true, false, false},
        {U'\u202F', U"\u202F", U'\u202F', true, false, false},
        {U'\u3000', U"\u3000", U'\u3000', true, false, false},
        {U'\u200B', U"\u200B", U'\u200B', false, false, false},  // zero width space is not white space
        {U'\u180E', U"\u180E", U'\u180E', false, false, false},  // no longer white space
        {U'\uFEFF', U"\uFEFF", U'\uFEFF', false, false, false},
        {U'\U0001D7CE', U"\U0001D7CE", U'\U0001D7CE', false, false, true},  // mathematical bold zero
        {U'\U00010400', U"\U00010428", U'\U00010428', false, true, false},  // Deseret: outside the BMP
        {char32_t{0xD800}, std::u32string(1, char32_t{0xD800}), char32_t{0xD800}, false, false, false},
        {char32_t{0x110000}, std::u32string(1, char32_t{0x110000}), char32_t{0x110000}, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sys::lower_case(c.c), c.lower) << hex(c.c);
        EXPECT_EQ(sys::simple_lower_case(c.c), c.simple) << hex(c.c);
        EXPECT_EQ(sys::is_white_space(c.c), c.white_space) << hex(c.c);
        EXPECT_EQ(sys::is_alphabetic(c.c), c.alphabetic) << hex(c.c);
        EXPECT_EQ(sys::is_numeric(c.c), c.numeric) << hex(c.c);
    }
}

TEST(SysUnicode, BlankText) {
    const std::pair<std::string_view, bool> cases[] = {
        {"", true},
        {" \t\r\n", true},
        {"\u00A0\u3000", true},    // white space beyond ASCII
        {"  x ", false},
        {"\u200B", false},          // zero width space is not white space
        {" \xFF ", false},          // an invalid byte is no white space
    };
    for (const auto& [text, blank] : cases) EXPECT_EQ(sys::is_blank(text), blank) << text;
}

TEST(SysUnicode, TrimmingWhiteSpace) {
    struct Case {
        std::string_view text, trimmed, and_nul;
    };
    const Case cases[] = {
        {"", "", ""},
        {" \t\r\n", "", ""},
        {"  a b\t", "a b", "a b"},                                     // inner white space stays
        {"\u00A0\u2000x\u200A\u3000\u0085", "x", "x"},               // white space beyond ASCII
        {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},            // zero width space is none
        {std::string_view("\0 x \0", 5), std::string_view("\0 x \0", 5), "x"},
        {std::string_view(" \0\0 ", 4), std::string_view("\0\0", 2), ""},
        {" \xFF x", "\xFF x", "\xFF x"},                                // an invalid byte stays
        {"x \x80 ", "x \x80", "x \x80"},                                // a stray continuation too
        {"x\u3000\x80", "x\u3000\x80", "x\u3000\x80"},                  // not taken for U+3000's tail
        {"x \xE3\x80", "x \xE3\x80", "x \xE3\x80"},                    // a cut U+3000 is no white space
        {"\xE2\x80\x80\x80 ", "\x80", "\x80"},                           // U+2000 then a stray byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::trim_white_space(c.text), c.trimmed) << c.text;
        EXPECT_EQ(sys::trim_white_space_and_nul(c.text), c.and_nul) << c.text;
        // A view into the text, never a copy.
        const std::string_view t = sys::trim_white_space(c.text);
        EXPECT_TRUE(t.empty() || (t.data() >= c.text.data() && t.data() + t.size() <= c.text.data() + c.text.size()));
    }
}

TEST(SysUnicode, TextLowerCasing) {
    struct Case {
        std::string text, lower;
    };
    const Case cases[] = {
        {"", ""},
        {"C:\\Docs\\A.PDB", "c:\\docs\\a.pdb"},
        {"\u0130stanbul", "i\u0307stanbul"},                 // grows by one character
        {"STRASSE \u1E9E", "strasse \u00DF"},
        {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // ΟΔΟΣ: final sigma at the end
        {"\u03A3\u0391", "\u03C3\u03B1"},                     // ΣΑ: not final at the start
        {"\u03A9 \u03A3\u0391\u03A3.", "\u03C9 \u03C3\u03B1\u03C2."},  // final before a full stop
        {"\u00C9T\u00C9 \U00010400", "\u00E9t\u00E9 \U00010428"},
        {"ABC\xFF" "DEF", "abc\uFFFD" "def"},                // invalid byte
        {"\xC3", "\uFFFD"},                                  // cut character
        {"\xED\xA0\x80x", "\uFFFD\uFFFD\uFFFDx"},            // encoded surrogate
        {std::string("A\0B", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) EXPECT_EQ(sys::lower_case(c.text), c.lower) << c.text;
}

TEST(SysUnicode, PrintableCharactersShowAsThemselves) {
    for (char32_t c : {U'a', U' ', U'"', U'\u00e9', U'\u05d0', U'\u4e00', U'\U0001F600'})
        EXPECT_TRUE(sys::is_printable(c)) << hex(c);
    // Controls, format characters, separators other than the space, private use, unassigned, surrogates.
    for (char32_t c : {U'\0', U'\t', U'\u007f', U'\u0085', U'\u00a0', U'\u00ad', U'\u200b', U'\u2028', U'\u2029',
                       U'\u3000', U'\ue000', char32_t{0x0378}, char32_t{0xD800}, char32_t{0x110000}})
        EXPECT_FALSE(sys::is_printable(c)) << hex(c);
}

}  // namespace

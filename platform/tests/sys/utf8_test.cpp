// The UTF-8 codec against ICU over random bytes: character boundaries, replaced and
// skipped ill-formed parts, validity, the encoder over every code point, and the
// UTF-16 forms.
#include "sys/utf8.h"

#include <gtest/gtest.h>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <random>
#include <string>
#include <vector>

namespace utf8 = sys::utf8;

namespace {

// Mostly bytes that matter to a decoder: every lead class, its edges, continuation
// bytes, ASCII, and whole well-formed characters of each length.
std::string random_bytes(std::mt19937& rng) {
    static const std::uint8_t edges[] = {0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                         0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
    static const char* whole[] = {"a", "\u00E9", "\u20AC", "\uFFFD", "\U0001F600", "\U0010FFFF", "\uD7FF", "\uE000"};
    std::string s;
    // Between zero and 23 pieces, so the empty string is covered; a whole character adds several
    // bytes, so the string may be longer than n.
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 4) {
            case 0: s += static_cast<char>(edges[rng() % std::size(edges)]); break;
            // Any continuation byte, which is well-formed only right after a suitable lead.
            case 1: s += static_cast<char>(0x80 + rng() % 0x40); break;
            case 2: s += whole[rng() % std::size(whole)]; break;
            // Any byte value at all, so inputs the other choices would miss still turn up.
            default: s += static_cast<char>(rng() % 256); break;
        }
    }
    return s;
}

std::u16string icu_utf16(const std::string& s) {
    // Each UTF-8 byte yields at most one UTF-16 unit, a replacement included, so the doubled size
    // always has room; ICU writes the real length to len.
    std::u16string out(s.size() * 2 + 1, u'\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    // Substitutes U+FFFD for each ill-formed part instead of failing, making this the reference
    // for the replacing conversions.
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &len, s.data(),
                         static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
    EXPECT_TRUE(U_SUCCESS(err));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

std::string icu_utf8(const std::u16string& s) {
    // A UTF-16 unit becomes at most three UTF-8 bytes, a lone surrogate's replacement included,
    // and a surrogate pair's four bytes span two units, so three per unit is enough.
    std::string out(s.size() * 3 + 1, '\0');
    int32_t len = 0;
    UErrorCode err = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &len, reinterpret_cast<const UChar*>(s.data()),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &err);
    EXPECT_TRUE(U_SUCCESS(err));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// ICU's converter with its skip callback drops each ill-formed sequence whole.
std::u16string icu_utf16_skipping(const std::string& s) {
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open("UTF-8", &err);
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &err);
    std::u16string out(s.size() * 2 + 1, u'\0');
    const int32_t len = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                      s.data(), static_cast<int32_t>(s.size()), &err);
    ucnv_close(cnv);
    EXPECT_TRUE(U_SUCCESS(err));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// Spells each byte as two hex digits and a space; the four-byte buffer holds those three
// characters and the terminator. It feeds SCOPED_TRACE, so a failing random case shows its exact
// bytes.
std::string hex(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", c);
        out += b;
    }
    return out;
}

}  // namespace

// Bytes are a at 0, é at 1–2, € at 3–5, the emoji at 6–9 and a stray continuation at 10, with the
// end at 11. Position 10 is no boundary, so it moves forward to 11 and back to 6. A boundary maps
// to itself, and 12, past the end, comes back unchanged.
TEST(Utf8, CharacterBoundaries) {
    const std::string_view t = "a\u00E9\u20AC\U0001F600\x80";  // 1, 2, 3 and 4 bytes, then a stray continuation
    struct Case {
        std::size_t pos, after, before;
    };
    const Case cases[] = {
        {0, 0, 0}, {1, 1, 1}, {2, 3, 1}, {3, 3, 3}, {4, 6, 3}, {5, 6, 3}, {6, 6, 6},
        {7, 11, 6}, {9, 11, 6}, {10, 11, 6}, {11, 11, 11}, {12, 12, 12},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sys::utf8::boundary_at_or_after(t, c.pos), c.after) << c.pos;
        EXPECT_EQ(sys::utf8::boundary_at_or_before(t, c.pos), c.before) << c.pos;
    }
    // With only continuation bytes before it, the backward search stops at the start.
    EXPECT_EQ(sys::utf8::boundary_at_or_before("\x80\x80", 1), 0u);  // no lead: stops at the start
    EXPECT_FALSE(sys::utf8::is_continuation('a'));
    EXPECT_FALSE(sys::utf8::is_continuation('\xC3'));
    EXPECT_TRUE(sys::utf8::is_continuation('\xBF'));
}

// Each round walks one random string with ICU's U8_NEXT, which sets c negative on an ill-formed
// sequence and moves i past it. decode_at must agree on validity, character and size, so both skip
// the same ill-formed part. REPLACEMENT stands in for ICU's negative value.
TEST(Utf8, DecodingAgreesWithIcuOnRandomBytes) {
    std::mt19937 rng(20240611);
    for (int round = 0; round < 20000; ++round) {
        const std::string s = random_bytes(rng);
        SCOPED_TRACE(hex(s));

        // Boundaries and characters, one by one, as ICU's own stepping macro sees them.
        std::size_t pos = 0;
        int32_t i = 0;
        const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
        while (i < static_cast<int32_t>(s.size())) {
            UChar32 c;
            const int32_t at = i;
            U8_NEXT(p, i, static_cast<int32_t>(s.size()), c);
            // ASSERT ends the test once the two walks part, because every later position would be
            // compared out of step.
            ASSERT_EQ(pos, static_cast<std::size_t>(at));
            const utf8::Decoded d = utf8::decode_at(s, pos);
            EXPECT_EQ(d.valid, c >= 0);
            EXPECT_EQ(d.c, c >= 0 ? static_cast<char32_t>(c) : utf8::REPLACEMENT);
            EXPECT_EQ(d.size, i - at);
            pos += d.size;
        }
        EXPECT_EQ(pos, s.size());

        // The replacing UTF-8 conversion is checked through ICU's UTF-16 and back; each U+FFFD
        // survives the trip, so the result is ICU's replaced text in UTF-8.
        EXPECT_EQ(utf8::sanitize(s), icu_utf8(icu_utf16(s)));
        EXPECT_EQ(utf8::to_utf16(s), icu_utf16(s));
        EXPECT_EQ(utf8::to_utf16(s, utf8::Invalid::Skip), icu_utf16_skipping(s));
        EXPECT_EQ(utf8::sanitize(s, utf8::Invalid::Skip), icu_utf8(icu_utf16_skipping(s)));

        // With no buffer ICU only measures. Ill-formed input sets U_INVALID_CHAR_FOUND, while
        // valid text reports only that the empty buffer is too small, which is a different code.
        UErrorCode strict = U_ZERO_ERROR;
        int32_t needed = 0;
        u_strFromUTF8(nullptr, 0, &needed, s.data(), static_cast<int32_t>(s.size()), &strict);
        EXPECT_EQ(utf8::is_valid(s), strict != U_INVALID_CHAR_FOUND);
    }
}

// Surrogates must encode as U+FFFD; every other value must match ICU byte for byte and decode back
// through next. ASSERT stops at the first failing value, so one fault cannot flood the report with
// a million messages.
TEST(Utf8, EncoderMatchesIcuForEveryScalarValueAndReplacesTheRest) {
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        std::string ours = utf8::encode(c);
        if (c >= 0xD800 && c <= 0xDFFF) {
            ASSERT_EQ(ours, "\uFFFD") << std::hex << unsigned(c);
            continue;
        }
        std::uint8_t icu[4];
        int32_t n = 0;
        // U8_APPEND_UNSAFE does no checks and writes at most four bytes, enough because surrogates
        // were skipped above and c is within range.
        U8_APPEND_UNSAFE(icu, n, static_cast<UChar32>(c));
        ASSERT_EQ(ours, std::string(reinterpret_cast<const char*>(icu), static_cast<std::size_t>(n)))
            << std::hex << unsigned(c);
        std::size_t pos = 0;
        ASSERT_EQ(utf8::next(ours, pos), c);
    }
    // Values past the Unicode range, the largest char32_t included, are replaced too.
    for (char32_t c : {char32_t{0x110000}, char32_t{0x7FFFFFFF}, char32_t{0xFFFFFFFF}}) {
        EXPECT_EQ(utf8::encode(c), "\uFFFD");
    }
}

// Case 0 draws from the whole surrogate range, so high and low units meet in either order and lone
// ones are common. ICU's replacing conversion is the reference, and the result must always pass
// is_valid.
TEST(Utf8, Utf16FormsAgreeWithIcuOnRandomUnits) {
    std::mt19937 rng(7);
    for (int round = 0; round < 5000; ++round) {
        std::u16string s;
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) {
            switch (rng() % 3) {
                case 0: s += static_cast<char16_t>(0xD800 + rng() % 0x800); break;  // surrogates, paired or not
                case 1: s += static_cast<char16_t>(rng() % 0x80); break;
                default: s += static_cast<char16_t>(rng() % 0x10000); break;
            }
        }
        const std::string ours = utf8::from_utf16(s);
        ASSERT_EQ(ours, icu_utf8(s));
        ASSERT_TRUE(utf8::is_valid(ours));
    }
}

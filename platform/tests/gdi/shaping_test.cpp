#include "gdi/gdi.h"
#include "gdi/shaping.h"
#include "gdi/testing.h"

#include "support/font_fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Runs = std::vector<gdi::detail::DirectionRun>;

std::string describe(const Runs& runs) {
    std::ostringstream s;
    for (const auto& r : runs) s << '[' << r.start << ',' << r.end << (r.rtl ? " rtl] " : " ltr] ");
    return s.str();
}

std::string hex(const std::u16string& text) {
    std::ostringstream s;
    s << std::hex;
    for (char16_t u : text) s << static_cast<unsigned>(u) << ' ';
    return s.str();
}

// The runs with the shortcuts, then ICU's alone; false when either fails.
bool both_runs(const std::u16string& text, Runs& fast, Runs& plain) {
    if (!gdi::detail::visual_runs(text.data(), text.size(), fast)) return false;
    gdi::testing::PlainShaping plain_shaping;
    return gdi::detail::visual_runs(text.data(), text.size(), plain);
}

void expect_same_runs(const std::u16string& text) {
    Runs fast, plain;
    ASSERT_TRUE(both_runs(text, fast, plain)) << hex(text);
    ASSERT_EQ(describe(fast), describe(plain)) << hex(text);
}

// Each character of the first plane between neighbours of both directions: a character the quick scan
// lets through as left to right, or the letters' rules take, must come out as ICU places it.
TEST(VisualRuns, EveryCharacterOfTheFirstPlaneAsIcuPlacesIt) {
    int checked = 0;
    for (char32_t c = 1; c <= 0xFFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        const auto u = static_cast<char16_t>(c);
        for (const std::u16string& text : {std::u16string{u'a', u, u'b'}, std::u16string{u'\u05D0', u, u'\u05D1'},
                                           std::u16string{u'\u05D0', u}, std::u16string{u, u'\u05D0'},
                                           std::u16string{u}}) {
            Runs fast, plain;
            ASSERT_TRUE(both_runs(text, fast, plain)) << hex(text);
            ASSERT_EQ(describe(fast), describe(plain)) << hex(text);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 5 * (0xFFFF - 0x800));
}

TEST(VisualRuns, MixedTextsAsIcuPlacesThem) {
    // Weighted to what the letters' rules take (letters of both directions, spaces, punctuation), with
    // what sends a text to ICU: numbers, brackets, marks, controls, Arabic, a pair of surrogates.
    const std::u16string letters = u"abZ\u05D0\u05D1\u05EA\u00E9 \u00A0\u3000.,:-+%#!?\"'/";
    const std::u16string others = u"09()[]\u0660\u0627\u05B4\u0301\u200F\u200E\u202B\u202C\u2067\u2069\t\uFEFF";
    std::mt19937 rng(7);
    for (int round = 0; round < 20000; ++round) {
        const bool letters_only = round % 2 == 0;
        const std::size_t n = 1 + rng() % 24;
        std::u16string text;
        while (text.size() < n) {
            if (!letters_only && rng() % 40 == 0) {
                text.push_back(u'\xD802');  // U+10900, a right-to-left letter past the first plane
                text.push_back(u'\xDD00');
                continue;
            }
            const bool other = !letters_only && rng() % 5 == 0;
            const std::u16string& from = other ? others : letters;
            text += from[rng() % from.size()];
        }
        expect_same_runs(text);
        if (HasFatalFailure()) return;
    }
}

TEST(VisualRuns, Examples) {
    struct Case {
        const char* what;
        std::u16string text;
        Runs runs;
    };
    const Case cases[] = {
        {"Latin", u"ab, cd.", {{0, 7, false}}},
        {"Hebrew with its trailing space", u"\u05D0\u05D1 \u05D2 ", {{0, 4, true}, {4, 5, false}}},
        {"punctuation between directions", u"\u05D0. b", {{0, 1, true}, {1, 4, false}}},
        {"punctuation between Hebrew", u"\u05D0.- \u05D1", {{0, 5, true}}},
        {"Hebrew inside Latin", u"ab \u05D0\u05D1 cd", {{0, 3, false}, {3, 5, true}, {5, 8, false}}},
    };
    for (const Case& c : cases) {
        Runs runs;
        ASSERT_TRUE(gdi::detail::visual_runs(c.text.data(), c.text.size(), runs)) << c.what;
        EXPECT_EQ(describe(runs), describe(c.runs)) << c.what;
        expect_same_runs(c.text);
    }
    Runs runs;
    EXPECT_FALSE(gdi::detail::visual_runs(u"", 0, runs));
}

}  // namespace

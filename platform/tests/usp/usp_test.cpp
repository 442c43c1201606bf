/*
 * Tests the script-string analysis in usp against the text measures and shaping of gdi. The
 * fixture builds a fonts folder once per suite and points gdi at it, then gives each test its own
 * DC with "Verdana" selected. `analyse` runs the analysis with the reader's arguments and
 * collects, for each UTF-16 unit, the x of its leading and trailing edge. The tests check those
 * edges against direction runs and the measured width, then check error codes and injected call
 * failures. The last test checks that `shape_text`'s shortcuts give the same result as its plain
 * path on random texts.
 */
#include "usp/usp.h"
#include "usp/testing.h"

#include "gdi/gdi.h"
#include "gdi/shaping.h"
#include "gdi/testing.h"

#include "support/font_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Both vectors are indexed by UTF-16 unit of the analysed text, holding the x that
// script_string_cp_to_x gave for that unit's leading or trailing edge.
struct Edges {
    std::vector<int> leading, trailing;
};

class Usp : public ::testing::Test {
protected:
    // Runs once before any test of the suite: a DejaVu Sans Book file is placed under the name
    // verdana.ttf, so selecting face "Verdana" finds it. Whether that worked is kept in ok_ for
    // SetUp to skip on.
    static void SetUpTestSuite() {
        dir_ = new fixtures::TempDir;
        ok_ = fixtures::make_fonts_folder(dir_->path / "Fonts", {{"verdana.ttf", {"DejaVu Sans", "Book"}}});
        gdi::testing::set_fonts_folder(dir_->path / "Fonts");
    }
    // The fonts folder is unset before the directory holding it is deleted.
    static void TearDownTestSuite() {
        gdi::testing::set_fonts_folder(std::nullopt);
        delete dir_;
    }
    // Skipping here leaves dc_ empty, which TearDown checks before touching any GDI object.
    void SetUp() override {
        if (!ok_) GTEST_SKIP() << "DejaVu fonts not installed";
        dc_ = gdi::create_compatible_dc();
        ASSERT_TRUE(dc_);
        select(u"Verdana");
    }
    // The stock object is reselected first so that no font still selected in dc_ is deleted.
    void TearDown() override {
        if (!dc_) return;
        gdi::select_object(dc_, stock_);
        for (gdi::Font f : fonts_) gdi::delete_object(f);
        gdi::delete_dc(dc_);
    }
    // The first selection's previous object is kept in stock_ for TearDown to restore. Every
    // created font stays in fonts_ until TearDown, so a later select never frees a font the DC may
    // still hold.
    void select(const std::u16string& face, int height = 16) {
        gdi::Font f = gdi::create_font_indirect(gdi::LogFont{-height, 400, 0, 0x40, face});
        ASSERT_TRUE(f);
        gdi::Object prev = gdi::select_object(dc_, f);
        if (!stock_) stock_ = prev;
        fonts_.push_back(f);
    }

    // The reader's call: buffer n + n/2 + 16, charset -1, SSA_GLYPHS | SSA_FALLBACK | SSA_LINK.
    Edges analyse(const std::u16string& text) {
        Edges e;
        int n = static_cast<int>(text.size());
        usp::Ssa ssa = nullptr;
        // A failed analysis leaves ssa null and returns empty edges, so the caller's size
        // assertion fails instead of reading past the vectors.
        EXPECT_EQ(usp::script_string_analyse(dc_, text.data(), n, n + n / 2 + 16, -1, 0x10A0, 0, &ssa), usp::S_OK);
        if (ssa == nullptr) return e;
        for (int j = 0; j < n; ++j) {
            int lead = -1, trail = -1;
            EXPECT_EQ(usp::script_string_cp_to_x(ssa, j, false, &lead), usp::S_OK);
            EXPECT_EQ(usp::script_string_cp_to_x(ssa, j, true, &trail), usp::S_OK);
            e.leading.push_back(lead);
            e.trailing.push_back(trail);
        }
        // Freeing must also null the caller's handle.
        EXPECT_EQ(usp::script_string_free(&ssa), usp::S_OK);
        EXPECT_EQ(ssa, nullptr);
        return e;
    }

    // Total extent of the text, which the outermost edge of the analysis must equal.
    int width(const std::u16string& text) {
        gdi::Size s;
        EXPECT_TRUE(gdi::get_text_extent_point32(dc_, text.data(), static_cast<int>(text.size()), &s));
        return s.cx;
    }

    gdi::Dc dc_;
    gdi::Object stock_;
    std::vector<gdi::Font> fonts_;
    // Raw pointer because the directory must outlive every test of the suite; TearDownTestSuite
    // deletes it.
    static inline fixtures::TempDir* dir_ = nullptr;
    static inline bool ok_ = false;
};

// Within a run of one direction, unit edges move one way and each unit starts where the one before it ends.
void expect_run(const Edges& e, std::size_t from, std::size_t to, bool rtl) {
    // For LTR "abc" with advances 5, 6, 7, leading is 0, 5, 11 and trailing is 5, 11, 18. In an
    // RTL run the leading edge is the right one, so the comparisons flip. The last unit of a range
    // is checked only against itself.
    for (std::size_t j = from; j < to; ++j) {
        if (rtl)
            EXPECT_GE(e.leading[j], e.trailing[j]) << j;
        else
            EXPECT_LE(e.leading[j], e.trailing[j]) << j;
        if (j + 1 < to) {
            EXPECT_EQ(e.trailing[j], e.leading[j + 1]) << j;
            if (rtl)
                EXPECT_GT(e.leading[j], e.leading[j + 1]) << j;
            else
                EXPECT_LT(e.leading[j], e.leading[j + 1]) << j;
        }
    }
}

TEST_F(Usp, EdgesOfRunsSpanTheMeasuredWidth) {
    struct Run {
        std::size_t from, to;
        bool rtl;
    };
    struct Case {
        const char* what;
        std::u16string text;
        std::vector<Run> runs;
    };
    // Only the listed ranges are checked for direction and contiguity. In the last case the spaces
    // at 4 and 8, between opposite runs, are left out.
    const Case cases[] = {
        {"Latin", u"abc def", {{0, 7, false}}},
        {"Hebrew", u"שלום עולם", {{0, 9, true}}},
        {"Arabic", u"سلام", {{0, 4, true}}},
        {"Hebrew inside Latin", u"ab שלום cd", {{0, 3, false}, {3, 7, true}, {7, 10, false}}},
        {"Latin inside Hebrew", u"שלום abc שלום", {{0, 4, true}, {5, 8, false}, {9, 13, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Edges e = analyse(c.text);
        ASSERT_EQ(e.leading.size(), c.text.size());
        for (const Run& r : c.runs) expect_run(e, r.from, r.to, r.rtl);
        // Both edge lists take part because in an RTL run the leftmost x is a trailing edge, not a
        // leading one.
        int lo = std::min(*std::min_element(e.leading.begin(), e.leading.end()),
                          *std::min_element(e.trailing.begin(), e.trailing.end()));
        int hi = std::max(*std::max_element(e.leading.begin(), e.leading.end()),
                          *std::max_element(e.trailing.begin(), e.trailing.end()));
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, width(c.text));
    }
}

// Units: 0 a, 1 b, 2 space, 3 to 6 the Hebrew letters in logical order, 7 space, 8 c, 9 d.
TEST_F(Usp, HebrewBlockIsReversedBetweenLatinRuns) {
    std::u16string text = u"ab שלום cd";
    Edges e = analyse(text);
    ASSERT_EQ(e.leading.size(), text.size());
    // The first Hebrew letter sits at the right end of the Hebrew block, the last at its left end.
    EXPECT_EQ(e.leading[3], e.leading[7]);  // right edge of ש meets the space before "cd"
    EXPECT_EQ(e.trailing[6], e.trailing[2]);  // left edge of ם meets the space after "ab"
    EXPECT_GT(e.leading[3], e.leading[6]);
}

// U+1F600 takes units 1 and 2 as a surrogate pair; both must report the one glyph's edges, and
// those edges must be apart.
TEST_F(Usp, SurrogatePairUnitsShareTheirCharacter) {
    std::u16string text = u"a\U0001F600b";
    Edges e = analyse(text);
    ASSERT_EQ(e.leading.size(), 4u);
    EXPECT_EQ(e.leading[1], e.leading[2]);
    EXPECT_EQ(e.trailing[1], e.trailing[2]);
    EXPECT_LT(e.leading[1], e.trailing[1]);
}

TEST_F(Usp, MissingCharactersComeFromAFallbackFace) {
    // P052 has no Hebrew; the analysis still gives each letter a width from another face.
    if (!fixtures::font_file("P052", "Roman")) GTEST_SKIP() << "fonts-urw-base35 not installed";
    select(u"P052");
    std::u16string text = u"שלום";
    std::uint16_t idx[4];
    // Marking nonexistent glyphs shows that P052 itself lacks ש, so any width below comes from a
    // fallback face.
    ASSERT_EQ(gdi::get_glyph_indices(dc_, text.data(), 4, idx, gdi::GGI_MARK_NONEXISTING_GLYPHS), 4u);
    ASSERT_EQ(idx[0], gdi::MISSING_GLYPH);
    Edges e = analyse(text);
    ASSERT_EQ(e.leading.size(), 4u);
    expect_run(e, 0, 4, true);
    // RTL, so leading minus trailing is each letter's width, which must be more than 2.
    for (std::size_t j = 0; j < 4; ++j) EXPECT_GT(e.leading[j] - e.trailing[j], 2) << j;
}

// One ssa is reused across the cases. Each successful analysis is freed, which nulls it, so the
// next case's null check reflects that case alone.
TEST_F(Usp, ErrorCodes) {
    std::u16string text = u"שלום";
    usp::Ssa ssa = nullptr;
    struct Case {
        const char* what;
        const char16_t* text;
        int n;
        int glyphs;
        gdi::Dc dc;
        usp::Hresult expected;
    };
    // The glyph buffer of 4 fits the four letters exactly, while 2 does not. The DC handle
    // 0xFFFFFF was never created.
    const Case cases[] = {
        {"empty", text.data(), 0, 16, dc_, usp::E_INVALIDARG},
        {"no text", nullptr, 4, 16, dc_, usp::E_INVALIDARG},
        {"glyph buffer too small", text.data(), 4, 2, dc_, usp::E_OUTOFMEMORY},
        {"no such DC", text.data(), 4, 16, gdi::Dc{0xFFFFFF}, usp::E_INVALIDARG},
        {"fits", text.data(), 4, 4, dc_, usp::S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(usp::script_string_analyse(c.dc, c.text, c.n, c.glyphs, -1, 0x10A0, 0, &ssa), c.expected) << c.what;
        EXPECT_EQ(ssa != nullptr, c.expected == usp::S_OK) << c.what;
        if (ssa != nullptr) {
            int x = 0;
            // With n = 4, position 4 is one past the last unit and -1 is before the first; both
            // are refused.
            EXPECT_EQ(usp::script_string_cp_to_x(ssa, 4, false, &x), usp::E_INVALIDARG);
            EXPECT_EQ(usp::script_string_cp_to_x(ssa, -1, false, &x), usp::E_INVALIDARG);
            EXPECT_EQ(usp::script_string_free(&ssa), usp::S_OK);
        }
    }
    // ssa is null here after the last free, so a second free and a null pointer to a handle give
    // the same error.
    EXPECT_EQ(usp::script_string_free(&ssa), usp::E_INVALIDARG);
    EXPECT_EQ(usp::script_string_free(nullptr), usp::E_INVALIDARG);
}

TEST_F(Usp, FailureSeams) {
    std::u16string text = u"שלום";
    usp::Ssa ssa = nullptr;
    {
        // While fail lives, the named call returns E_FAIL and leaves ssa null; 22 is 4 + 4/2 + 16,
        // the reader's buffer size.
        usp::testing::FailCall fail(usp::testing::Call::ScriptStringAnalyse);
        EXPECT_EQ(usp::script_string_analyse(dc_, text.data(), 4, 22, -1, 0x10A0, 0, &ssa), usp::E_FAIL);
        EXPECT_EQ(ssa, nullptr);
    }
    ASSERT_EQ(usp::script_string_analyse(dc_, text.data(), 4, 22, -1, 0x10A0, 0, &ssa), usp::S_OK);
    {
        // With a count of 3, the first three calls pass and the fourth fails; the same call
        // succeeds again once fail is out of scope.
        usp::testing::FailCall fail(usp::testing::Call::ScriptStringCpToX, 3);
        int x = 0;
        for (int j = 0; j < 3; ++j) EXPECT_EQ(usp::script_string_cp_to_x(ssa, j, false, &x), usp::S_OK) << j;
        EXPECT_NE(usp::script_string_cp_to_x(ssa, 3, false, &x), usp::S_OK);
    }
    int x = 0;
    EXPECT_EQ(usp::script_string_cp_to_x(ssa, 3, false, &x), usp::S_OK);
    EXPECT_EQ(usp::script_string_free(&ssa), usp::S_OK);
}

// Failure messages print each UTF-16 unit in hex, so a random text can be rebuilt.
std::string hex(const std::u16string& text) {
    std::ostringstream s;
    s << std::hex;
    for (char16_t u : text) s << static_cast<unsigned>(u) << ' ';
    return s.str();
}

// Flattens every compared field into one string, so a single assertion covers them all and its
// message shows where the two differ.
std::string describe(const gdi::ShapedText& st) {
    std::ostringstream s;
    s << "fonts " << st.fonts.size() << " width " << st.width << " glyphs " << st.glyph_count << '\n';
    for (const gdi::ShapedRun& r : st.runs) {
        s << "run " << r.start << '-' << r.end << (r.rtl ? " rtl:" : " ltr:");
        for (const gdi::ShapedGlyph& g : r.glyphs)
            s << ' ' << g.glyph << '/' << g.cluster << '/' << g.advance << '/' << g.x_offset << ',' << g.y_offset << '/'
              << g.font;
        s << '\n';
    }
    return s.str();
}

// Glyphs, clusters, advances, offsets and fallback faces with the shortcuts (cached character lookups,
// the quick direction scans) as without them, over random texts in fonts of several sizes. The
// alphabet holds characters that share a slot of the lookup cache ('A' and U+0440), characters a
// face lacks and marks that keep their base's face.
TEST_F(Usp, ShortcutsShapeAsThePlainPath) {
    // The alphabet holds Latin, Cyrillic, Hebrew with points, Arabic, digits, bidi controls, CJK,
    // Thai, a ligature and precomposed é.
    const std::u16string alphabet =
        u"AaZ\u0440\u0441 .,-()0123\u05D0\u05D1\u05D2\u05EA\u05B4\u0301\u0627\u0644\u0628\u0660\u200F\u202B\u202C"
        u"\u4E2D\u6587\u0E01\u0E34\uFB01fi\u00E9";
    std::vector<std::u16string> faces = {u"Verdana"};
    if (fixtures::font_file("P052", "Roman")) faces.push_back(u"P052");  // no Hebrew: a fallback face
    // A fixed seed gives the same texts on every run.
    std::mt19937 rng(11);
    int shaped = 0;
    for (const std::u16string& face : faces) {
        for (int height : {9, 16, 33}) {
            select(face, height);
            for (int round = 0; round < 300; ++round) {
                const std::size_t n = 1 + rng() % 30;
                std::u16string text;
                // The size is checked only before each draw, so a surrogate pair, drawn about once
                // in 30, can leave the text one unit longer than n.
                while (text.size() < n) {
                    if (rng() % 30 == 0) {
                        text.push_back(u'\xD83D');  // U+1F600
                        text.push_back(u'\xDE00');
                        continue;
                    }
                    text += alphabet[rng() % alphabet.size()];
                }
                gdi::ShapedText fast, plain;
                ASSERT_TRUE(gdi::shape_text(dc_, text.data(), text.size(), &fast)) << hex(text);
                {
                    // While plain_shaping lives, shape_text skips the shortcuts; the braces end it
                    // before the comparison.
                    gdi::testing::PlainShaping plain_shaping;
                    ASSERT_TRUE(gdi::shape_text(dc_, text.data(), text.size(), &plain)) << hex(text);
                }
                ASSERT_EQ(describe(fast), describe(plain)) << hex(text);
                ++shaped;
            }
        }
    }
    // 3 heights × 300 rounds gives 900 shaped texts per face.
    EXPECT_EQ(shaped, 900 * static_cast<int>(faces.size()));
}

}  // namespace

// Breaking a printed page into sheets.
#include "print/sheets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

namespace {

using print::Band;
using print::sheet_starts;

TEST(SheetStarts, Table) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::vector<Band> bands;
        float total, sheet;
        std::vector<float> starts;
    };
    const Case cases[] = {
        {"a page that fits", {{0, 50}}, 90, 100, {0}},
        {"no sheet height", {{0, 50}}, 900, 0, {0}},
        {"a height that is not a number", {{0, 50}}, 900, nan, {0}},
        {"an endless page", {{0, 50}}, inf, 100, {0}},
        {"lines break between them", {{0, 40}, {40, 80}, {80, 120}, {120, 160}}, 160, 100, {0, 80}},
        {"overlapping lines stay together", {{0, 40}, {30, 90}, {90, 130}, {125, 170}}, 170, 100, {0, 90}},
        {"a band taller than a sheet is cut at one sheet", {{0, 250}}, 250, 100, {0, 100, 200}},
        {"bands that are not finite or have no height are ignored",
         {{0, 60}, {nan, 70}, {70, inf}, {80, 80}, {90, 85}}, 150, 100, {0, 60}},
        {"within the slack of the limit still breaks there", {{0, 100.005f}, {100.005f, 150}}, 150, 100,
         {0, 100.005f}},
        {"touching within the slack is not an overlap", {{0, 60}, {59.995f, 130}}, 130, 100, {0, 60}},
        {"a page ending within the slack past a sheet needs no sheet more", {{0, 100}, {100, 200.005f}}, 200.005f, 100,
         {0, 100}},
        {"a band ending within the slack below a sheet's top is no place to break", {{0, 0.005f}, {0.005f, 250}}, 250,
         100, {0, 100, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sheet_starts(c.bands, c.total, c.sheet), c.starts);
    }
}

// Random pages of lines and pictures stacked without gaps, as the layout stacks its blocks,
// some taller than a sheet. (A break falls only at the bottom of a band, so the space above a
// band after a gap is no place to break.)
TEST(SheetStarts, PropertiesOverGeneratedPages) {
    std::mt19937 rng(38);
    for (int round = 0; round < 300; ++round) {
        const float sheet = std::uniform_real_distribution<float>(20, 200)(rng);
        std::vector<Band> bands;
        float y = 0;
        const int n = std::uniform_int_distribution<int>(0, 60)(rng);
        for (int i = 0; i < n; ++i) {
            const float h = std::uniform_real_distribution<float>(0.5f, sheet * (i % 9 == 0 ? 2.5f : 0.6f))(rng);
            bands.push_back({y, y + h});
            y += h;
        }
        const float total = y + 5;
        std::vector<Band> shuffled = bands;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        const std::vector<float> starts = sheet_starts(shuffled, total, sheet);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        ASSERT_FALSE(starts.empty());
        EXPECT_EQ(starts.front(), 0.0f);
        for (std::size_t i = 1; i < starts.size(); ++i) {
            EXPECT_GT(starts[i], starts[i - 1] + 0.01f);
            EXPECT_LE(starts[i], starts[i - 1] + sheet + 0.01f);
        }
        // The last sheet reaches the page's end.
        EXPECT_GE(starts.back() + sheet + 0.01f, total);
        // A band is cut only when it is taller than a sheet.
        for (const Band& b : bands)
            for (float s : starts)
                if (b.top + 0.01f < s && s < b.bottom - 0.01f) {
                    EXPECT_GT(b.bottom - b.top, sheet - 0.02f) << "cut at " << s;
                }
    }
}

TEST(SheetStarts, AnEnormousPageEndsWhereTheSheetsStopAdvancing) {
    // Past 2^24, adding one sheet no longer moves a float start.
    const std::vector<float> starts = sheet_starts({}, 1e30f, 1);
    ASSERT_EQ(starts.size(), (std::size_t{1} << 24) + 1);
    EXPECT_EQ(starts.back(), 16777216.0f);
}

}  // namespace

/*
 * Tests the GDI ClearType path: the font cache in GdiState, run checks, measuring, drawing runs
 * into ink boxes, premultiplying, rasterize answers and fit_text positions. Most tests share the
 * Runs fixture, which builds the default shared state over fonts installed in the program folder.
 * gdi::testing::FailCall makes one named GDI call fail within its scope, and live_objects counts
 * GDI objects so tests can check that every failure path deletes what it created. Tests of
 * process-wide counters and once-only logs run their body in a child process through
 * fresh_process.
 */
#include "cleartype/runs.h"
#include "cleartype/strings.h"
#include "layout/fonts.h"
#include "layout/metrics.h"

#include "support/child_process.h"
#include "support/cleartype_fixtures.h"
#include "support/file_bytes.h"
#include "support/font_fixtures.h"
#include "support/log_capture.h"
#include "support/outline_faces.h"
#include "sys/utf8.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace cleartype;
using fixtures::GdiSettings;

constexpr gfx::Color32 BLACK = gfx::Color32::BLACK;
constexpr gfx::Color32 WHITE = gfx::Color32::WHITE;

// The reader's default faces, all drawn by GDI, with ClearType smoothing.
struct Runs : ::testing::Test {
    // Declared first so the font settings are in place before default_shared builds the state, as
    // members are built in declaration order.
    GdiSettings settings{GdiSettings::Installed::ProgramFolder};
    std::shared_ptr<ClearTypeShared> shared = fixtures::default_shared();
    GdiState& state() { return *shared->state; }

    // An assertion in SetUp stops the test, so no test reaches state() through a null pointer.
    void SetUp() override { ASSERT_NE(shared, nullptr); }

    // A GDI call on the state's DC with the font of slot 0, style 0 at `px` selected.
    template <class F>
    auto with_font(std::uint32_t px, F&& f) {
        const auto font = state().font(0, 0, px);
        EXPECT_TRUE(font);
        // The previous font is put back after `f`, so the shared DC keeps the font it had.
        const gdi::Object previous = gdi::select_object(state().dc(), font->font);
        auto out = f(state().dc());
        gdi::select_object(state().dc(), previous);
        return out;
    }
    std::int32_t char_width(char16_t c, std::uint32_t px) {
        return with_font(px, [&](gdi::Dc dc) {
            // Starts at -1, so a failed call returns -1 along with the recorded failure.
            std::int32_t w = -1;
            EXPECT_TRUE(gdi::get_char_width32(dc, c, c, &w));
            return w;
        });
    }
    static text::FontFamily family(gfx::Color32 text = BLACK, gfx::Color32 background = WHITE, std::uint32_t px = 16) {
        return fixtures::variant("quorvin-default", text, background, px);
    }
};

// Only sizes 1 to 400 get a font. A hit returns the same handle, other styles get their own, and a
// face marked not drawable gets none. Index 4 + 1 is slot 1, style 1.
TEST_F(Runs, FontsAreCachedPerFaceAndSizeAtMost256AtATime) {
    EXPECT_FALSE(state().font(0, 0, 0));
    EXPECT_FALSE(state().font(0, 0, 401));
    const auto f400 = state().font(0, 0, 400);
    ASSERT_TRUE(f400);
    const auto f16 = state().font(1, 3, 16);
    ASSERT_TRUE(f16);
    EXPECT_EQ(state().font(1, 3, 16)->font, f16->font) << "a hit gives the cached font";
    EXPECT_NE(state().font(1, 2, 16)->font, f16->font);
    state().face_ok[4 + 1] = false;
    EXPECT_FALSE(state().font(1, 1, 16)) << "a face GDI does not draw has no font";

    gdi::TextMetrics tm;
    const gdi::Object previous = gdi::select_object(state().dc(), f16->font);
    ASSERT_TRUE(gdi::get_text_metrics(state().dc(), &tm));
    gdi::select_object(state().dc(), previous);
    EXPECT_EQ(f16->ascent, tm.ascent);
    EXPECT_EQ(f16->descent, tm.descent);

    // Objects other than cached fonts are counted once. As each new size is added, that count must
    // stay the same, so any font dropped from the cache was also deleted.
    const std::size_t others = gdi::testing::live_objects() - state().cached_fonts();
    for (std::uint32_t px = 1; px <= 300; ++px) {
        ASSERT_TRUE(state().font(2, 0, px)) << px;
        ASSERT_LE(state().cached_fonts(), GdiState::MAX_CACHED_FONTS) << px;
        ASSERT_EQ(gdi::testing::live_objects() - state().cached_fonts(), others) << "an emptied cache deleted its fonts";
    }
}

TEST_F(Runs, ARunIsOneTo32UnitsWithoutControlCharacters) {
    const std::string smile = "\U0001F600";  // two UTF-16 units
    struct Case {
        std::string text;
        std::optional<std::size_t> units;
    };
    // A run is 1 to 32 UTF-16 units: 16 two-unit characters fit, one more unit does not. Tab, NUL,
    // DEL and C1 controls (U+0080..U+009F) reject the run. U+00A0 and U+00FF are accepted.
    const Case cases[] = {
        {"", std::nullopt},
        {"a", 1},
        {std::string(32, 'a'), 32},
        {std::string(33, 'a'), std::nullopt},
        {[&] { std::string s; for (int i = 0; i < 16; ++i) s += smile; return s; }(), 32},
        {[&] { std::string s = "a"; for (int i = 0; i < 16; ++i) s += smile; return s; }(), std::nullopt},
        {std::string(32, '\xff'), 32},  // each ill-formed byte stands for U+FFFD
        {"a\tb", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"\x7f", std::nullopt},
        {"a\u0085", std::nullopt},
        {"a\u009f", std::nullopt},
        {"\u00a0\u00ff", 2},
    };
    for (const Case& c : cases) {
        const auto units = run_utf16(c.text);
        // A rejected run maps to nullopt, so each case compares unit counts or absence.
        EXPECT_EQ(units ? std::optional(units->size()) : std::nullopt, c.units) << quoted(c.text);
    }
}

// A lone character is measured by its character width and a longer run by its text extent. A
// right-to-left character is measured by its extent too. With GetCharWidth32 failing, only the
// lone "W" fails. An empty run and a size with no font fail.
TEST_F(Runs, ASingleCharacterIsMeasuredAloneAndLongerRunsWhole) {
    EXPECT_EQ(measure_run(state(), 0, 0, 16, "W").width, char_width(u'W', 16));
    const auto extent = [&](std::u16string_view run) {
        return with_font(16, [&](gdi::Dc dc) {
            gdi::Size size;
            EXPECT_TRUE(gdi::get_text_extent_point32(dc, run.data(), static_cast<int>(run.size()), &size));
            return size.cx;
        });
    };
    EXPECT_EQ(measure_run(state(), 0, 0, 16, "Wave").width, extent(u"Wave"));
    EXPECT_EQ(measure_run(state(), 0, 0, 16, "\u05e9").width, extent(u"\u05e9")) << "right-to-left: the extent";
    {
        gdi::testing::FailCall fail(gdi::testing::Call::GetCharWidth32);
        EXPECT_FALSE(measure_run(state(), 0, 0, 16, "W").ok);
        EXPECT_TRUE(measure_run(state(), 0, 0, 16, "Wa").ok) << "a run never asks for one character's width";
        EXPECT_TRUE(measure_run(state(), 0, 0, 16, "\u05e9").ok);
    }
    EXPECT_FALSE(measure_run(state(), 0, 0, 16, "").ok);
    EXPECT_FALSE(measure_run(state(), 0, 0, 401, "W").ok);
}

// Characters the reader's faces lack are measured and drawn from an installed outline face that has them:
// Chinese, Japanese, Korean and symbols show instead of empty boxes. scripts/setup installs such faces.
TEST_F(Runs, CharactersThePageFacesLackComeFromAnInstalledFaceThatHasThem) {

    struct Case {
        const char* name;
        char32_t c;
    };
    const Case cases[] = {{"Chinese", U'\u4e2d'},   {"Japanese kana", U'\u3042'}, {"Korean", U'\ud55c'},
                          {"a snowman", U'\u2603'}, {"a chess king", U'\u2654'},  {"a smiling face", U'\U0001F600'}};
    const auto font = state().font(0, 0, 16);
    ASSERT_TRUE(font);
    // What a character no face has looks like: the font's empty box.
    const auto box = draw_run(state(), 0, 0, 16, "\U0010FFFD", BLACK, WHITE);
    ASSERT_TRUE(box);
    for (const Case& c : cases) {
        EXPECT_TRUE(fixtures::an_outline_face_has(c.c)) << c.name << ": no installed outline face has it (scripts/setup installs them)";
        // glyph_source names the file and glyph that supply the character for this font; glyph 0
        // would be the missing-glyph box.
        const auto source = gdi::glyph_source(font->font, c.c);
        ASSERT_TRUE(source) << c.name;
        EXPECT_NE(source->glyph, 0u) << c.name << " from " << source->path;
        const std::string text = sys::utf8::encode(c.c);
        const Measured m = measure_run(state(), 0, 0, 16, text);
        EXPECT_TRUE(m.ok && m.width > 0) << c.name;
        const auto drawn = draw_run(state(), 0, 0, 16, text, BLACK, WHITE);
        ASSERT_TRUE(drawn) << c.name;
        EXPECT_NE(drawn->pixels, box->pixels) << c.name << " is drawn as an empty box";
    }
}

TEST_F(Runs, ADrawnRunIsItsInkBoxFromThePenOnTheBaseline) {
    // The ink box is given as offsets from the pen on the baseline, with negative ink_y above the
    // baseline. Its bottom may sit below the baseline but not past the font's descent, and its
    // right edge may pass the advance by at most the filter's pixel.
    const auto drawn = draw_run(state(), 0, 0, 16, "Ag", BLACK, WHITE);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->pixels.size(), drawn->width * drawn->height * 3);
    const auto font = state().font(0, 0, 16);
    EXPECT_LT(drawn->ink_y, -8) << "the capital's top is well above the baseline";
    EXPECT_GT(drawn->ink_y + static_cast<std::int32_t>(drawn->height), 1) << "the g descends below it";
    EXPECT_LE(drawn->ink_y + static_cast<std::int32_t>(drawn->height), font->descent);
    EXPECT_GE(drawn->ink_x, -1) << "the LCD filter spreads ink a pixel";
    EXPECT_LE(drawn->ink_x + static_cast<std::int32_t>(drawn->width), measure_run(state(), 0, 0, 16, "Ag").width + 1);
    EXPECT_EQ(drawn->overflow, 0);
    bool fringe = false, inked = false;
    // Scans RGB triples. A fringe is any pixel whose channels differ, and ink is an RGB sum under
    // 100.
    for (std::size_t i = 0; i < drawn->pixels.size(); i += 3) {
        const std::uint8_t* p = &drawn->pixels[i];
        fringe |= p[0] != p[1] || p[1] != p[2];
        inked |= p[0] + p[1] + p[2] < 100;
    }
    EXPECT_TRUE(fringe) << "ClearType colours its edges";
    EXPECT_TRUE(inked);
    // Each edge row and column holds ink: the box is the smallest one.
    const auto at = [&](std::uint64_t x, std::uint64_t y) { return &drawn->pixels[(y * drawn->width + x) * 3]; };
    const auto blank = [](const std::uint8_t* p) { return p[0] == 255 && p[1] == 255 && p[2] == 255; };
    bool top = false, bottom = false, left = false, right = false;
    for (std::uint64_t x = 0; x < drawn->width; ++x) {
        top |= !blank(at(x, 0));
        bottom |= !blank(at(x, drawn->height - 1));
    }
    for (std::uint64_t y = 0; y < drawn->height; ++y) {
        left |= !blank(at(0, y));
        right |= !blank(at(drawn->width - 1, y));
    }
    EXPECT_TRUE(top && bottom && left && right);

    // A run with no ink comes back as one background pixel at the pen, even on a coloured paper.
    const gfx::Color32 paper = gfx::Color32::from_rgb(10, 200, 30);
    const auto space = draw_run(state(), 0, 0, 16, "  ", BLACK, paper);
    ASSERT_TRUE(space);
    EXPECT_EQ(space->pixels, (std::vector<std::uint8_t>{10, 200, 30}));
    EXPECT_EQ(space->width, 1u);
    EXPECT_EQ(space->height, 1u);
    EXPECT_EQ(space->ink_x, 0);
    EXPECT_EQ(space->ink_y, 0);
}

TEST_F(Runs, TheSurfaceIsBoundedAndEveryFailureGivesTheDcBack) {
    const auto font = state().font(0, 0, 16);
    const gdi::Object previous_font = gdi::select_object(state().dc(), font->font);
    const std::size_t objects = gdi::testing::live_objects();
    // 2048 × 2048 pixels is the largest surface.
    EXPECT_TRUE(render_run(state().dc(), u" ", RunMetrics{2048, 0, 0, 2048, 0}, 0, BLACK, WHITE));
    EXPECT_FALSE(render_run(state().dc(), u" ", RunMetrics{2049, 0, 0, 2048, 0}, 0, BLACK, WHITE));
    EXPECT_FALSE(render_run(state().dc(), u" ", RunMetrics{0, 0, 0, 0, 0}, 0, BLACK, WHITE));
    EXPECT_FALSE(render_run(state().dc(), u"A", RunMetrics{10, 0, 0, -20, 0}, 4, BLACK, WHITE));
    // A failure to create the DIB or to draw the text fails the run.
    for (auto call : {gdi::testing::Call::CreateDibSection, gdi::testing::Call::ExtTextOut}) {
        gdi::testing::FailCall fail(call);
        EXPECT_FALSE(render_run(state().dc(), u"A", RunMetrics{10, 0, 0, 15, 4}, 6, BLACK, WHITE));
    }
    {
        // The DIB cannot be selected: it is deleted all the same.
        gdi::testing::FailCall fail(gdi::testing::Call::SelectObject);
        EXPECT_FALSE(render_run(state().dc(), u"A", RunMetrics{10, 0, 0, 15, 4}, 6, BLACK, WHITE));
    }
    // Compared with the count taken once the font was selected, so only DIBs left behind would
    // change it.
    EXPECT_EQ(gdi::testing::live_objects(), objects) << "every DIB deleted";
    gdi::select_object(state().dc(), previous_font);

    // draw_run fails whenever the extent, the DIB or the text drawing fails.
    for (auto call : {gdi::testing::Call::GetTextExtentPoint32, gdi::testing::Call::CreateDibSection,
                      gdi::testing::Call::ExtTextOut}) {
        gdi::testing::FailCall fail(call);
        EXPECT_FALSE(draw_run(state(), 0, 0, 16, "Ab", BLACK, WHITE));
    }
    {
        // Overhangs that cannot be asked for count as none.
        gdi::testing::FailCall fail(gdi::testing::Call::GetCharAbcWidths);
        EXPECT_TRUE(draw_run(state(), 0, 0, 16, "Ab", BLACK, WHITE));
    }
    // The DC still holds its own font and bitmap: a run draws as before.
    EXPECT_EQ(gdi::testing::live_objects(), objects);
    // Two draws after all those failures give the same pixels.
    EXPECT_EQ(draw_run(state(), 0, 0, 16, "Ab", BLACK, WHITE)->pixels, draw_run(state(), 0, 0, 16, "Ab", BLACK, WHITE)->pixels);
}

// DejaVu Sans with no ascent or descent for GDI and its outlines half as large again for the em: ink reaches
// far past the line box (an "n" 13 pixels high at 16 pixels, an "l" 18). Written under its own family's name into `folder`.
std::optional<fs::path> tall_font(const fs::path& folder) {
    const auto source = fixtures::font_file("DejaVu Sans", "Book");
    if (!source) return std::nullopt;
    std::string bytes = fixtures::read_bytes(*source);
    // Font tables are big-endian, so these readers and writers build values high byte first.
    auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(std::uint8_t(bytes[at]) << 8 | std::uint8_t(bytes[at + 1])); };
    auto put16 = [&](std::size_t at, std::size_t v) {
        bytes[at] = static_cast<char>(v >> 8);
        bytes[at + 1] = static_cast<char>(v);
    };
    auto u32 = [&](std::size_t at) { return u16(at) << 16 | u16(at + 2); };
    // The table count is at byte 4 of the font header, and 16-byte table records start at 12, with
    // each table's offset at record byte 8.
    for (std::size_t i = 0, n = u16(4); i < n; ++i) {
        const std::size_t record = 12 + 16 * i;
        const std::string tag = bytes.substr(record, 4);
        const std::size_t offset = u32(record + 8);
        // Cutting the em to two thirds draws every outline 1.5 times larger: an em of 2048 becomes
        // 1365.
        if (tag == "head") put16(offset + 18, u16(offset + 18) * 2 / 3);  // units per em
        if (tag == "OS/2") {
            // With zero ascent and descent, GDI's line box gives the ink no room above or below
            // the baseline.
            put16(offset + 74, 0);  // win ascent
            put16(offset + 76, 0);  // win descent
        }
    }
    const fs::path out = folder / "tall.ttf";
    fixtures::write_bytes(out, bytes);
    return out;
}

// Installs the tall font privately for the fixture's lifetime and builds a GdiState whose only
// face is it. If the file cannot be made or added, `shared` stays null and the tests skip.
struct TallFont {
    fixtures::TempDir dir{"qr-tall"};
    GdiSettings settings;  // no installed fonts: DejaVu Sans is the tall one only
    std::optional<fs::path> file = tall_font(dir.path);
    std::shared_ptr<ClearTypeShared> shared;

    TallFont() {
        // FR_PRIVATE makes the font visible to this process only.
        if (!file || gdi::add_font_resource_ex(*file, gdi::FR_PRIVATE) == 0) return;
        const gdi::Dc dc = gdi::create_compatible_dc();
        // Only slot 0 names a face, and face_ok[0] marks slot 0, style 0 as drawn by GDI.
        auto state = std::make_unique<GdiState>(dc, config::FontFaces{{"DejaVu Sans", "", "", ""}});
        state->face_ok[0] = true;
        shared = std::make_shared<ClearTypeShared>(nullptr, std::move(state));
    }
    ~TallFont() {
        // The state and its fonts go first, before the font file is removed.
        shared.reset();
        if (file) gdi::remove_font_resource_ex(*file, gdi::FR_PRIVATE);
    }
    // Whether the first margin is passed, drawn with that margin alone.
    bool passes_first_margin(std::string_view run) {
        GdiState& s = *shared->state;
        const auto font = s.font(0, 0, 16);
        const gdi::Object previous = gdi::select_object(s.dc(), font->font);
        const std::u16string units = to_utf16(run);
        // Renders with only the first field of the metrics set to the run's width, and a margin of
        // 16 / 4 + 2 = 6 pixels. A nonzero overflow means ink reached past that margin.
        const auto drawn = render_run(s.dc(), units, RunMetrics{measure_run(s, 0, 0, 16, run).width, 0, 0, 0, 0},
                                      16 / 4 + 2, BLACK, WHITE);
        gdi::select_object(s.dc(), previous);
        return drawn && drawn->overflow;
    }
};

// "n" overflows the 6-pixel margin, yet draw_run succeeds by drawing again with a whole em.
// Nothing is logged.
TEST(RunOverflow, InkPastTheFirstMarginIsDrawnAgainWithAWholeEm) {
    TallFont tall;
    if (!tall.shared) GTEST_SKIP() << "DejaVu Sans not installed";
    ASSERT_TRUE(tall.passes_first_margin("n"));
    const auto drawn = draw_run(*tall.shared->state, 0, 0, 16, "n", BLACK, WHITE);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->overflow, 0);
    EXPECT_LT(drawn->ink_y, -6) << "the ink stands higher than the first margin";
    EXPECT_FALSE(INK_OVERFLOW_LOGGED.load());
}

// Process-wide counters and flags: these run in a child process, as a fresh process would.
int fresh_process(const std::function<bool()>& body) {
    // Resets the process-wide count and flag, then returns 0 only when the body succeeded and no
    // expectation failed.
    CLEARTYPE_FAILURE_COUNT = 0;
    INK_OVERFLOW_LOGGED = false;
    return body() && !::testing::Test::HasFailure() ? 0 : 1;
}

// "l" overflows even the em margin, so every draw fails and falls back. Across three failing
// draws, the child logs just one line.
TEST(RunOverflow, InkPastBothMarginsFallsBackAndIsLoggedOncePerProcess) {
    TallFont tall;
    if (!tall.shared) GTEST_SKIP() << "DejaVu Sans not installed";
    fixtures::LogCapture log;
    const auto child = fixtures::run_child([&] {
        return fresh_process([&] {
            GdiState& s = *tall.shared->state;
            return !draw_run(s, 0, 0, 16, "l", BLACK, WHITE) && !draw_run(s, 0, 0, 16, "l", BLACK, WHITE) &&
                   !draw_run(s, 0, 0, 16, "\"ll\"", BLACK, WHITE) && INK_OVERFLOW_LOGGED.load();
        });
    });
    EXPECT_TRUE(child.exited && child.exit_code == 0) << child.out << child.err;
    EXPECT_EQ(log.lines(), std::vector<std::string>{"cleartype: the ink of \"l\" overflows its box, drawn by imgui "
                                                    "(logged once)"});
}

TEST(RasterizerLog, FailuresAreLoggedEightTimesAtMostAndSizesOutOfRangeFailBeforeTheLock) {
    GdiSettings settings(GdiSettings::Installed::ProgramFolder);
    auto shared = fixtures::default_shared();
    ASSERT_NE(shared, nullptr);
    const auto family = fixtures::variant("quorvin-serif", BLACK, WHITE, 16);
    const std::string name(family.name_view());
    fixtures::LogCapture log;
    const auto child = fixtures::run_child([&] {
        return fresh_process([&] {
            auto ask = [&](std::string_view text, float size, const text::FontFamily& f) {
                return rasterize(*shared, text::GlyphRequest{text, f, size});
            };
            bool ok = true;
            // Never counted: control characters, and families that are no variant.
            ok &= !ask("a\tb", 16, family) && !ask("\u0085", 16, family);
            ok &= !ask("a", 16, text::FontFamily::named("quorvin-serif")) && !ask("a", 16, text::FontFamily::proportional());
            ok &= CLEARTYPE_FAILURE_COUNT == 0;
            {
                // Sizes that round to 0 or pass 65535 fail while another thread holds the lock.
                std::unique_lock held(shared->mutex);
                auto early = std::async(std::launch::async, [&] { return !ask("a", 0.4f, family) && !ask("b", 70000, family); });
                // Waiting on the lock would never end: leave at once rather than join the stuck thread.
                if (early.wait_for(std::chrono::seconds(20)) != std::future_status::ready) std::_Exit(3);
                ok &= early.get();
            }
            ok &= ask(std::string(32, 'x'), 16, family).has_value();
            for (int i = 0; i < 7; ++i) ok &= !ask(std::string(33, 'x') + "\"\\\u00ad", 16, family);
            ok &= CLEARTYPE_FAILURE_COUNT == 9;
            return ok;
        });
    });
    ASSERT_TRUE(child.exited && child.exit_code == 0) << child.out << child.err;
    const std::string tail = " of " + name + " not drawn by GDI, drawn by imgui";
    const std::string long_run = "\"" + std::string(33, 'x') + "\\\"\\\\\\u{ad}\"";
    std::vector<std::string> want = {"cleartype: \"a\"" + tail, "cleartype: \"b\"" + tail};
    for (int i = 0; i < 6; ++i) want.push_back("cleartype: " + long_run + tail);
    want.back() += " (last one logged)";
    EXPECT_EQ(log.lines(), want);
}

TEST(Premultiply, PixelsGiveTheDrawnColourBackOverTheBackground) {
    const gfx::Color32 navy = gfx::Color32::from_rgb(0, 0, 128), cream = gfx::Color32::from_rgb(255, 250, 230);
    struct Case {
        std::array<std::uint8_t, 3> drawn;
        gfx::Color32 text, background;
        std::array<std::uint8_t, 4> want;
    };
    // Alpha is the largest coverage among channels where text and background differ. Each colour
    // channel is drawn minus background · (255 - alpha) / 255. Grey 128, black on white: coverage
    // 127/255 gives alpha 127, and 128 - 255 · 128/255 = 0.
    const Case cases[] = {
        {{0, 0, 0}, BLACK, WHITE, {0, 0, 0, 255}},
        {{128, 128, 128}, BLACK, WHITE, {0, 0, 0, 127}},
        {{255, 128, 0}, BLACK, WHITE, {255, 128, 0, 255}},  // a fringe: its bluest channel is fully covered
        {{255, 255, 255}, BLACK, WHITE, {0, 0, 0, 0}},
        // White on black: the background adds nothing, alpha is the largest channel.
        {{200, 90, 30}, WHITE, BLACK, {200, 90, 30, 200}},
        {{0, 0, 0}, WHITE, BLACK, {0, 0, 0, 0}},
        // Channels where text and background agree take no part in the coverage.
        {{0, 0, 191}, gfx::Color32::from_rgb(0, 0, 255), BLACK, {0, 0, 191, 191}},
        {{0, 0, 128}, navy, navy, {0, 0, 0, 0}},
        // Out of the range between background and text: coverage clamps to 0..1.
        {{255, 255, 255}, navy, cream, {0, 5, 25, 0}},
        {{0, 0, 100}, navy, cream, {0, 0, 100, 255}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(premultiply(c.drawn.data(), c.text, c.background), c.want)
            << int(c.drawn[0]) << "," << int(c.drawn[1]) << "," << int(c.drawn[2]);
    }
}

struct Rasterizer : Runs {
    std::optional<text::GlyphAnswer> ask(std::string_view text, float size, const text::FontFamily& f) {
        return rasterize(*shared, text::GlyphRequest{text, f, size});
    }
    // Copies the pixel's bytes in memory order, matching how premultiply's bytes are compared.
    static std::array<std::uint8_t, 4> bytes(std::uint32_t pixel) {
        std::array<std::uint8_t, 4> b;
        std::memcpy(b.data(), &pixel, 4);
        return b;
    }
};

// The answer's size and pixels match draw_run, each pixel premultiplied, and its advance is the
// measured width. Its y offset adds the face's baseline_shift. A variant of 0 pixels keeps GDI's
// ink_y unshifted.
TEST_F(Rasterizer, AnswersCarryTheRunsImageOffsetsAndAdvance) {
    const gfx::Color32 red = gfx::Color32::from_rgb(200, 0, 0), paper = gfx::Color32::from_rgb(250, 250, 240);
    const auto answer = ask("Wg", 16, family(red, paper));
    ASSERT_TRUE(answer);
    const auto drawn = draw_run(state(), 0, 0, 16, "Wg", red, paper);
    ASSERT_TRUE(drawn);
    EXPECT_TRUE(answer->flag);
    EXPECT_EQ(answer->width, drawn->width);
    EXPECT_EQ(answer->height, drawn->height);
    EXPECT_EQ(answer->width_f, static_cast<float>(drawn->width));
    EXPECT_EQ(answer->height_f, static_cast<float>(drawn->height));
    ASSERT_EQ(answer->rgba_premultiplied.size(), drawn->width * drawn->height);
    for (std::size_t i = 0; i < answer->rgba_premultiplied.size(); ++i)
        ASSERT_EQ(bytes(answer->rgba_premultiplied[i]), premultiply(&drawn->pixels[3 * i], red, paper)) << i;
    EXPECT_EQ(answer->advance_px, static_cast<float>(measure_run(state(), 0, 0, 16, "Wg").width));
    // Placed from the toolkit's baseline, which lies above or below GDI's by the face's correction.
    EXPECT_EQ(answer->offset_px.x, static_cast<float>(drawn->ink_x));
    EXPECT_EQ(answer->offset_px.y, static_cast<float>(drawn->ink_y + layout::baseline_shift(0, false, false, 16)));

    // A run of 32 units is drawn whole.
    EXPECT_TRUE(ask(std::string(32, 'i'), 16, family()));

    // A variant of 0 pixels is drawn at the asked size, its baseline left where GDI put it.
    const auto unsized = ask("Wg", 16, family(red, paper, 0));
    ASSERT_TRUE(unsized);
    EXPECT_EQ(unsized->offset_px.x, static_cast<float>(drawn->ink_x));
    EXPECT_EQ(unsized->offset_px.y, static_cast<float>(drawn->ink_y));
    EXPECT_EQ(unsized->advance_px, answer->advance_px);
}

// A blank run answers one transparent pixel, advancing by the space's width. Text the colour of
// its background gets alpha 0 everywhere.
TEST_F(Rasterizer, BlanksAndEqualColoursGiveNoInk) {
    const auto space = ask(" ", 16, family());
    ASSERT_TRUE(space);
    EXPECT_EQ(space->width, 1u);
    EXPECT_EQ(space->height, 1u);
    EXPECT_EQ(space->rgba_premultiplied, std::vector<std::uint32_t>{0});
    EXPECT_EQ(space->advance_px, static_cast<float>(char_width(u' ', 16)));

    const gfx::Color32 grey = gfx::Color32::from_rgb(90, 90, 90);
    const auto hidden = ask("Mg", 16, family(grey, grey));
    ASSERT_TRUE(hidden);
    for (std::uint32_t p : hidden->rgba_premultiplied) EXPECT_EQ(bytes(p)[3], 0);
}

// 15.6 rounds to the variant's 16 pixels, so it reuses 16's image and scales the advance by 15.6 /
// 16. A size of 20 is not the variant's, so it is drawn and measured at 20 pixels.
TEST_F(Rasterizer, FractionalSizesOfTheVariantScaleItsAdvanceOthersDrawAtTheirOwnSize) {
    const auto at16 = ask("Wa", 16, family());
    const auto near16 = ask("Wa", 15.6f, family());
    const auto at20 = ask("Wa", 20, family());
    ASSERT_TRUE(at16 && near16 && at20);
    const std::int32_t w16 = measure_run(state(), 0, 0, 16, "Wa").width;
    const std::int32_t w20 = measure_run(state(), 0, 0, 20, "Wa").width;
    EXPECT_NE(w16, w20);
    EXPECT_FLOAT_EQ(at16->advance_px, static_cast<float>(w16));
    EXPECT_FLOAT_EQ(near16->advance_px, static_cast<float>(w16 * 15.6 / 16));
    EXPECT_EQ(near16->rgba_premultiplied, at16->rgba_premultiplied) << "15.6 rounds to the variant's 16 pixels";
    EXPECT_EQ(at20->advance_px, static_cast<float>(w20));
    const auto drawn20 = draw_run(state(), 0, 0, 20, "Wa", BLACK, WHITE);
    EXPECT_EQ(at20->width, drawn20->width);
    EXPECT_EQ(at20->height, drawn20->height);
}

// A tab, a plain named family and monospace give no answer, add no failures and log nothing.
TEST_F(Rasterizer, RunsItNeverCountsAnswerNothing) {
    const std::uint64_t failures = CLEARTYPE_FAILURE_COUNT;
    fixtures::LogCapture log;
    EXPECT_FALSE(ask("a	b", 16, family()));
    EXPECT_FALSE(ask("a", 16, text::FontFamily::named("quorvin-default")));
    EXPECT_FALSE(ask("a", 16, text::FontFamily::monospace()));
    EXPECT_EQ(CLEARTYPE_FAILURE_COUNT, failures);
    EXPECT_TRUE(log.lines().empty());
}

// The hook holds the second reference. rasterize keeps it, while rasterize_once takes ownership
// and drops it, leaving only the test's.
TEST_F(Rasterizer, TheOneShotFormLetsItsReferenceGo) {
    auto hook = std::make_unique<GdiRasterizer>(shared);
    EXPECT_EQ(shared.use_count(), 2);
    EXPECT_TRUE(hook->rasterize(text::GlyphRequest{"A", family(), 16}));
    EXPECT_EQ(shared.use_count(), 2);
    EXPECT_TRUE(rasterize_once(std::move(hook), text::GlyphRequest{"A", family(), 16}));
    EXPECT_EQ(shared.use_count(), 1);
}

struct FitText : Runs {};

// Each value is the width of everything up to and including that character: widths 9 and 8 give 9
// and 17. A size of 15.6 on a 16-pixel variant scales the 16-pixel sums.
TEST_F(FitText, LatinPositionsAreRunningSumsOfCharacterWidths) {
    const std::string text = "Quorvin, fit text!";
    const auto at = [&](float size, std::uint32_t px) { return fit_text(*shared, family(BLACK, WHITE, px), size, text); };
    const auto sums = [&](std::uint32_t px) {
        std::vector<float> out;
        std::int32_t sum = 0;
        for (char c : text) out.push_back(static_cast<float>(sum += char_width(static_cast<char16_t>(c), px)));
        return out;
    };
    EXPECT_EQ(at(16, 16), sums(16));
    EXPECT_EQ(at(20, 16), sums(20)) << "another size is measured at its own pixels, unscaled";
    const auto scaled = at(15.6f, 16);
    ASSERT_TRUE(scaled);
    const auto whole = sums(16);
    ASSERT_EQ(scaled->size(), whole.size());
    for (std::size_t i = 0; i < whole.size(); ++i) EXPECT_FLOAT_EQ((*scaled)[i], whole[i] * (15.6f / 16.0f)) << i;
}

// U+1D400 takes two UTF-16 units, so the five units hold four characters. Its value is dx[2], the
// extent after both its units, and the entry for its first unit is skipped.
TEST_F(FitText, OneValuePerCharacterAPairsAfterBothUnits) {
    const std::string text = "a𝐀bé";
    const auto got = fit_text(*shared, family(), 16, text);
    ASSERT_TRUE(got);
    const std::u16string units = to_utf16(text);
    ASSERT_EQ(units.size(), 5u);
    std::vector<int> dx(units.size());
    with_font(16, [&](gdi::Dc dc) {
        return gdi::get_text_extent_ex_point(dc, units.data(), 5, 0, nullptr, dx.data(), nullptr);
    });
    EXPECT_EQ(*got, (std::vector<float>{float(dx[0]), float(dx[2]), float(dx[3]), float(dx[4])}));
    EXPECT_LT((*got)[0], (*got)[1]);
}

// Up to 8192 bytes are measured. Nothing comes back for an empty text, a tab or newline, a size
// that rounds to 0, passes 65535 or is NaN, a non-variant family, a size with no font, a failed
// extent call or a face GDI does not draw.
TEST_F(FitText, NothingForWhatItCannotMeasure) {
    const auto fit = [&](std::string_view text, float size = 16, const text::FontFamily& f = family()) {
        return fit_text(*shared, f, size, text);
    };
    EXPECT_TRUE(fit(std::string(8192, 'a')));
    EXPECT_FALSE(fit(std::string(8193, 'a')));
    EXPECT_FALSE(fit(""));
    EXPECT_FALSE(fit("tab\there"));
    EXPECT_FALSE(fit("line\nbreak"));
    EXPECT_FALSE(fit("a", 0.4f));
    EXPECT_FALSE(fit("a", 70000));
    EXPECT_FALSE(fit("a", NAN));
    EXPECT_FALSE(fit("a", 16, text::FontFamily::named("quorvin-default")));
    EXPECT_FALSE(fit("a", 401)) << "no GDI font that large";
    {
        gdi::testing::FailCall fail(gdi::testing::Call::GetTextExtentExPoint);
        EXPECT_FALSE(fit("a"));
    }
    state().face_ok[0] = false;
    EXPECT_FALSE(fit("a"));
}

}  // namespace

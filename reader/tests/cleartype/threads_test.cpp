// The GDI state shared by threads that draw and measure while the UI thread builds the fonts again. Run under
// ThreadSanitizer too.
#include "cleartype/runs.h"
#include "cleartype/setup.h"
#include "layout/fonts.h"

#include "support/child_process.h"
#include "support/cleartype_fixtures.h"
#include "support/log_capture.h"
#include "support/windows_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace {

using namespace cleartype;

// Worker threads in each test; the lower bounds checked after the run scale with it, e.g. 8 × 40 =
// 320 draws at least.
constexpr int THREADS = 8;

// Faces that differ from the defaults only in slot 1, so alternate install rounds really change
// what the threads read.
config::FontFaces with_serif(std::string serif) {
    config::FontFaces f;
    f.names[1] = std::move(serif);
    return f;
}

// Picks one of the 16 slot family names by i modulo 16 (i = 17 gives slot 1), in black on a
// near-white background, with the size passed as a whole number.
text::FontFamily family_of(int i, float size) {
    return fixtures::variant(std::string(layout::SLOT_FAMILY_NAMES[static_cast<std::size_t>(i) % 16]),
                             gfx::Color32::BLACK, gfx::Color32::from_rgb(255, 255, 240), static_cast<std::uint32_t>(size));
}

// Links the default files and the four Arial file names to Liberation Sans; && stops at the first
// failed link, and false makes the test skip.
bool link_fonts(fixtures::WindowsFolder& w) {
    return w.link_defaults() && w.link("arial.ttf", "Liberation Sans", "Regular") &&
           w.link("arialbd.ttf", "Liberation Sans", "Bold") && w.link("ariali.ttf", "Liberation Sans", "Italic") &&
           w.link("arialbi.ttf", "Liberation Sans", "Bold Italic");
}

// Lock order: the toolkit's Fonts, then the GDI state; the set-up swaps the state in under its mutex and
// replaces the provider's lists under their own lock, never holding both.
TEST(ClearTypeThreads, DrawingAndMeasuringGoOnWhileTheSetUpRepeats) {
    fixtures::WindowsFolder w;
    if (!link_fonts(w)) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    fixtures::GdiSettings settings;  // every file added privately, and given back, while others draw
    // Counts live GDI objects before the context exists; the count must be back to this once the
    // scope below destroys the context.
    const std::size_t objects = gdi::testing::live_objects();
    {
        auto ctx = text::TextContext::headless();
        ASSERT_TRUE(cleartype::install_fonts(ctx, config::FontFaces{}, w.env).cleartype_on);
        // Taken once before the threads start; every thread draws and fits through it while the
        // rounds below reinstall the fonts.
        const auto shared = shared_state(ctx);
        ASSERT_NE(shared, nullptr);
        // Baseline of the failure counter; no draw or fit during the run may raise it.
        const std::uint64_t failures = CLEARTYPE_FAILURE_COUNT;

        std::atomic<bool> stop{false};
        std::atomic<long> drawn{0}, fitted{0}, laid_out{0}, missed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                // Each thread runs at least 40 iterations even if stop is already set, because the
                // loop goes on while i < t + 40; starting at i = t spreads letters, sizes and
                // families over the threads.
                for (int i = t; !stop.load() || i < t + 40; ++i) {
                    // Every third iteration asks for a fractional size, so 15.6 and 16 alternate.
                    const float size = i % 3 == 0 ? 15.6f : 16.0f;
                    const std::string letter(1, static_cast<char>('A' + i % 26));
                    if (rasterize(*shared, text::GlyphRequest{letter, family_of(i, 16), size}))
                        ++drawn;
                    else
                        ++missed;
                    // The text holds 20 code points, counting U+1D400 as one (7 + 1 + 5 + 1 + 1 +
                    // 1 + 4); a result of another size counts as neither fitted nor missed.
                    if (auto p = fit_text(*shared, family_of(i + 1, 16), size, "Quorvin reads \U0001D400 text"))
                        fitted += p->size() == 20;
                    else
                        ++missed;
                    // With t below 8 this holds for i = t, t + 8, t + 16 and so on, so at least
                    // five layouts (t through t + 32) fall within the first 40 iterations.
                    if (i % 8 == t % 8) {
                        // Through the toolkit: its Fonts lock first, then the rasteriser's.
                        text::TextFormat format;
                        format.font_id = {static_cast<float>(12 + i % 20), family_of(i, static_cast<float>(12 + i % 20))};
                        auto g = ctx.fonts->layout(text::TextJob::simple("Ab " + letter, format.font_id,
                                                                         gfx::Color32::BLACK, INFINITY));
                        // "Ab " plus one letter is four characters; with no wrap width they should
                        // lie on one row as four glyphs.
                        laid_out += !g->rows.empty() && g->rows[0].glyphs.size() == 4;
                    }
                }
            });
        // 24 reinstalls alternate the default faces with Arial as serif while the threads keep
        // going.
        for (int round = 0; round < 24; ++round)
            EXPECT_TRUE(cleartype::install_fonts(ctx, round % 2 ? with_serif("Arial") : config::FontFaces{}, w.env).cleartype_on);
        stop = true;
        for (auto& t : threads) t.join();

        EXPECT_EQ(missed, 0);
        EXPECT_GE(drawn, THREADS * 40);
        EXPECT_GE(fitted, THREADS * 40);
        EXPECT_GE(laid_out, THREADS * 5);
        EXPECT_EQ(CLEARTYPE_FAILURE_COUNT, failures);
        // Despite 25 installs, each of these files stays added exactly once while the context
        // lives.
        for (const char* f : {"verdana.ttf", "times.ttf", "cour.ttf", "arial.ttf"})
            EXPECT_EQ(gdi::testing::private_file_adds(w.fonts / f), 1) << f;
    }
    for (const char* f : {"verdana.ttf", "times.ttf", "cour.ttf", "arial.ttf"})
        EXPECT_EQ(gdi::testing::private_file_adds(w.fonts / f), 0) << f;
    EXPECT_EQ(gdi::testing::live_objects(), objects);
}

// The failure lines keep their limits when threads fail at once. Process-wide: in a child process.
TEST(ClearTypeThreads, FailuresUnderContentionLogEightLinesAtMost) {
    fixtures::GdiSettings settings(fixtures::GdiSettings::Installed::ProgramFolder);
    auto shared = fixtures::default_shared();
    ASSERT_NE(shared, nullptr);
    fixtures::LogCapture log;
    // The failure counter and the log limits belong to the process, so the run happens in a child
    // whose exit code carries the result.
    const auto child = fixtures::run_child([&] {
        CLEARTYPE_FAILURE_COUNT = 0;
        std::atomic<int> answered{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < THREADS; ++t)
            threads.emplace_back([&, t] {
                for (int i = 0; i < 5; ++i) {
                    // Each thread's first request is a 33-character text of its own letter; the
                    // child exits 0 only when answered and the failure counter both reach 40 (8
                    // threads × 5).
                    const std::string too_long(33, static_cast<char>('a' + t));
                    answered += rasterize(*shared, text::GlyphRequest{too_long, family_of(t, 16), 16}).has_value();
                    answered += rasterize(*shared, text::GlyphRequest{"x", family_of(t, 16), 16}).has_value();
                }
            });
        for (auto& t : threads) t.join();
        return answered == THREADS * 5 && CLEARTYPE_FAILURE_COUNT == THREADS * 5 ? 0 : 1;
    });
    ASSERT_TRUE(child.exited && child.exit_code == 0) << child.out << child.err;
    const auto lines = log.lines();
    // There are forty failures, yet only eight lines are logged, and exactly one of them says it
    // is the last.
    EXPECT_EQ(lines.size(), 8u);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.ends_with(" (last one logged)"); }), 1);
    for (const auto& l : lines) EXPECT_TRUE(l.find(" not drawn by GDI, drawn by imgui") != std::string::npos) << l;
}

}  // namespace

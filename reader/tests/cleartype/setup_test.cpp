/*
 * Tests the ClearType set-up that makes GDI draw the reader's sixteen fonts in a headless text
 * context. Each test builds a fake Windows fonts folder from linked DejaVu or Liberation files and
 * fake GDI settings. It then discovers fonts and calls install or install_fonts, and checks the
 * returned LayoutKey, the captured log lines and the state published on the context. It also
 * checks GDI's live object count and private file adds against a Baseline. FailCall makes a chosen
 * GDI call fail, and only while it is in scope, so each test closes that scope right after the
 * set-up.
 */
#include "cleartype/runs.h"
#include "cleartype/setup.h"
#include "layout/fonts.h"

#include "support/cleartype_fixtures.h"
#include "support/log_capture.h"
#include "support/windows_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using cleartype::install;
using fixtures::GdiSettings;

// Takes one family per slot, in slot order 0 to 3. Faces are indexed slot * 4 + style, so face 5
// is slot 1, style 1.
config::FontFaces faces(std::string f0, std::string f1, std::string f2, std::string f3) {
    return config::FontFaces{{std::move(f0), std::move(f1), std::move(f2), std::move(f3)}};
}

// Only QUORVIN_CLEARTYPE is replaced, and a nullopt value reads as unset. Every other name falls
// through to a copy of the folder's reader, so the lambda does not depend on w's env member after
// it is made.
sys::EnvReader with_switch(const fixtures::WindowsFolder& w, std::optional<std::string> value) {
    return [env = w.env, value](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "QUORVIN_CLEARTYPE") return value;
        return env(name);
    };
}

// Used on the 16-entry found and toolkit_drawn arrays of a LayoutKey.
std::size_t count_true(const std::array<bool, 16>& flags) {
    return static_cast<std::size_t>(std::count(flags.begin(), flags.end(), true));
}

// Gives the exact success line; for example, status_on(2, 1) ends "2 faces, 1 font files loaded
// privately".
std::string status_on(std::size_t faces, std::size_t files) {
    return "cleartype: on, GDI, font smoothing ClearType, " + std::to_string(faces) + " faces, " +
           std::to_string(files) + " font files loaded privately";
}

// Everything a set-up loaded or made is given back once its toolkit context is gone.
struct Baseline {
    // The count is read when the Baseline is built, so tests build it before the scope that owns
    // the context and compare after that scope closes.
    std::size_t objects = gdi::testing::live_objects();
};

// The switch is trimmed and compared without case, so "\t oFf\n" turns the set-up off. A near miss
// like "offf", an empty value or an unset variable leaves it on.
TEST(ClearTypeSetUp, TheSwitchTurnsItOffInAnyCaseWithWhiteSpaceAround) {
    fixtures::WindowsFolder w;
    if (!w.link_defaults()) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    // The program-folder install makes all 16 faces known by name, which is why every on case
    // expects status_on(16, 0).
    GdiSettings gdi(GdiSettings::Installed::ProgramFolder);
    // Discovery runs once for all cases, while each case gets its own log and context so no
    // published state carries over.
    const layout::SystemFonts fonts = layout::discover_fonts(config::FontFaces{}, w.env);
    struct Case {
        std::optional<std::string> value;
        bool off;
    };
    const Case cases[] = {
        {"off", true},      {"OFF", true},      {" Off ", true},     {"\t oFf\n", true},
        {"\u00a0off\u3000", true},  // Unicode white space counts too
        {std::nullopt, false}, {"", false},     {"of", false},       {"offf", false},
        {"o ff", false},    {"no", false},      {"off\xff", false},  // not valid UTF-8: any other value
    };
    for (const Case& c : cases) {
        fixtures::LogCapture log;
        auto ctx = text::TextContext::headless();
        const layout::LayoutKey key = install(ctx, fonts, with_switch(w, c.value));
        const std::string shown = c.value ? "\"" + *c.value + "\"" : "unset";
        EXPECT_EQ(key.cleartype_on, !c.off) << shown;
        EXPECT_EQ(cleartype::shared_state(ctx) != nullptr, !c.off) << shown;
        // Off logs a single line naming the switch; on logs only the usual status.
        const std::vector<std::string> want = {c.off ? "cleartype: off (QUORVIN_CLEARTYPE=off)" : status_on(16, 0)};
        EXPECT_EQ(log.lines(), want) << shown;
    }
}

TEST(ClearTypeSetUp, EveryFaceKnownUnderItsNameNeedsNoPrivateFile) {
    fixtures::WindowsFolder w;
    if (!w.link_defaults()) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    GdiSettings gdi(GdiSettings::Installed::ProgramFolder);  // Verdana, Times New Roman, Courier New installed
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    const layout::LayoutKey key = install(ctx, layout::discover_fonts(config::FontFaces{}, w.env), w.env);

    EXPECT_TRUE(key.cleartype_on);
    EXPECT_EQ(count_true(key.found), 16u);
    EXPECT_EQ(count_true(key.toolkit_drawn), 0u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{status_on(16, 0)});
    // No file in the folder is added privately, because GDI already knows every face under its
    // name.
    for (const auto& f : fs::directory_iterator(w.fonts)) EXPECT_EQ(gdi::testing::private_file_adds(f.path()), 0);
    auto shared = cleartype::shared_state(ctx);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->state->added_files.empty());
    // Each face keeps the font of its check, so it stays open for the self-test and the first layout.
    EXPECT_EQ(shared->state->cached_fonts(), 16u);
}

// GDI draws the installed faces from the bytes discovery read rather than reading their files again; files it
// has to add privately it reads itself.
TEST(ClearTypeSetUp, GdiMakesInstalledFacesFromTheBytesDiscoveryRead) {
    fixtures::WindowsFolder w;
    if (!w.link_defaults()) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    // Runs once with the discovered folder registered as GDI's installed fonts folder and once
    // with nothing installed.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "the discovered folder installed" : "nothing installed");
        GdiSettings gdi;  // nothing installed
        if (installed) gdi::testing::set_fonts_folder(w.fonts);
        // Taken per round, before the context's scope, so each round must give back everything it
        // made.
        const Baseline baseline;
        {
            fixtures::LogCapture log;
            auto ctx = text::TextContext::headless();
            const layout::SystemFonts fonts = layout::discover_fonts(config::FontFaces{}, w.env);
            ASSERT_TRUE(install(ctx, fonts, w.env).cleartype_on);
            auto shared = cleartype::shared_state(ctx);
            ASSERT_NE(shared, nullptr);
            // Uninstalled, the regular files are added and the other styles simulated from them.
            EXPECT_EQ(shared->state->added_files.size(), installed ? 0u : 3u);
            for (std::uint8_t face = 0; face < 16; ++face) {
                SCOPED_TRACE(face);
                ASSERT_TRUE(fonts.faces[face].path);
                if (!installed && face % 4 != 0) continue;
                // font(slot, style, size) is asked for at size 16, with the slot and style split
                // back out of the face index.
                const auto font = shared->state->font(face / 4, face % 4, 16);
                ASSERT_TRUE(font);
                const auto source = gdi::glyph_source(font->font, U'A');
                ASSERT_TRUE(source);
                ASSERT_NE(source->bytes, nullptr);
                const auto& read = fonts.definitions.font_data.at("system:" + fonts.faces[face].path->string()).bytes;
                EXPECT_EQ(source->bytes == read, installed);
                EXPECT_EQ(*source->bytes, *read);
            }
        }
        // Checked after the inner scope has destroyed the context.
        EXPECT_EQ(gdi::testing::live_objects(), baseline.objects);
    }
}

// The refusals of one face: GDI cannot add its file, or draws it under another family's name.
enum class Refusal { CannotLoad, OtherFamily };

struct RefusedBold {
    Refusal refusal;
    std::string family;  // of slot 1, whose only file is its bold one
    std::string file;
};

// Georgia is set explicitly for slot 1, so its refused bold face alone falls back to the toolkit.
// Times New Roman is slot 1's default family, so the same refusal turns the whole set-up off.
TEST(ClearTypeSetUp, ARefusedFaceCostsThatFaceOnlyUnlessItsSlotUsesItsDefaultFamily) {
    const RefusedBold cases[] = {
        {Refusal::OtherFamily, "Georgia", "georgiab.ttf"},
        {Refusal::CannotLoad, "Georgia", "georgiab.ttf"},
        {Refusal::OtherFamily, "Times New Roman", "timesbd.ttf"},
        {Refusal::CannotLoad, "Times New Roman", "timesbd.ttf"},
    };
    for (const RefusedBold& c : cases) {
        SCOPED_TRACE(c.family + (c.refusal == Refusal::CannotLoad ? ", cannot load" : ", other family"));
        // A fresh folder per case, because each case links a different bold file.
        fixtures::WindowsFolder w;
        // Verdana for slots 0 and 2; slot 1 has a bold file only; slot 3 has no files.
        if (!w.link("verdana.ttf", "DejaVu Sans", "Book") || !w.link(c.file, "DejaVu Serif", "Bold"))
            GTEST_SKIP() << "DejaVu fonts not installed";
        GdiSettings gdi;
        const Baseline baseline;
        const fs::path refused = w.fonts / c.file;
        {
            fixtures::LogCapture log;
            auto ctx = text::TextContext::headless();
            const auto fonts = layout::discover_fonts(faces("Verdana", c.family, "Verdana", "Courier New"), w.env);
            layout::LayoutKey key;
            {
                // verdana.ttf is the first file added, the refused one the second.
                std::optional<gdi::testing::FailCall> fail;
                // With 1, the failure lands on the refused file's add, the second
                // AddFontResourceEx call in the order noted above.
                if (c.refusal == Refusal::CannotLoad) fail.emplace(gdi::testing::Call::AddFontResourceEx, 1);
                key = install(ctx, fonts, w.env);
            }
            const std::string message = c.refusal == Refusal::CannotLoad
                                            ? "GDI cannot load " + refused.string()
                                            : refused.string() + " is not " + c.family;
            if (c.family == "Georgia") {
                EXPECT_TRUE(key.cleartype_on);
                std::array<bool, 16> drawn{};
                // Face 5 is slot 1 * 4 + style 1, the bold face and the only one slot 1 has a file
                // for.
                drawn[5] = true;
                EXPECT_EQ(key.toolkit_drawn, drawn);
                // If the add failed, only verdana.ttf counts as loaded. If GDI took the file but
                // named it another family, the refused file stays loaded too, giving 2.
                const std::size_t files = c.refusal == Refusal::CannotLoad ? 1 : 2;
                const std::vector<std::string> want = {
                    "cleartype: " + message + ": slot 1 face 1 drawn by imgui, without ClearType",
                    status_on(2, files)};  // verdana.ttf for slots 0 and 2
                EXPECT_EQ(log.lines(), want);
                const auto shared = cleartype::shared_state(ctx);
                ASSERT_NE(shared, nullptr);
                // The two faces that passed keep their checks' fonts; the refused one keeps none.
                EXPECT_EQ(shared->state->cached_fonts(), 2u);
            } else {
                // Here nothing is published and no face is marked toolkit-drawn.
                EXPECT_FALSE(key.cleartype_on);
                EXPECT_EQ(count_true(key.toolkit_drawn), 0u);
                EXPECT_EQ(log.lines(), std::vector<std::string>{"cleartype: off (" + message + ")"});
                EXPECT_EQ(cleartype::shared_state(ctx), nullptr);
                // The partly built state gave its files back at once.
                EXPECT_EQ(gdi::testing::private_file_adds(w.fonts / "verdana.ttf"), 0);
                EXPECT_EQ(gdi::testing::private_file_adds(refused), 0);
            }
        }
        EXPECT_EQ(gdi::testing::live_objects(), baseline.objects);
        // After the context is gone, the file Georgia's case kept loaded is given back as well.
        EXPECT_EQ(gdi::testing::private_file_adds(w.fonts / "verdana.ttf"), 0);
    }
}

TEST(ClearTypeSetUp, AFileSharedByTwoFacesIsAddedOnce) {
    fixtures::WindowsFolder w;
    // Georgia for slots 0 and 2 is DejaVu Serif under another name: GDI never draws it as Georgia.
    if (!w.link_defaults() || !w.link("georgia.ttf", "DejaVu Serif", "Book"))
        GTEST_SKIP() << "DejaVu Serif or Liberation fonts not installed";
    GdiSettings gdi;
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    const layout::LayoutKey key =
        install(ctx, layout::discover_fonts(faces("Georgia", "Times New Roman", "Georgia", "Courier New"), w.env), w.env);

    const fs::path georgia = w.fonts / "georgia.ttf";
    // Slots 0 and 2 both name georgia.ttf, yet it is added once.
    EXPECT_EQ(gdi::testing::private_file_adds(georgia), 1);
    // Faces 0 and 8 are style 0 of slots 0 and 2, the only Georgia faces with a file.
    EXPECT_TRUE(key.toolkit_drawn[0] && key.toolkit_drawn[8]);
    const std::string refused = "cleartype: " + georgia.string() + " is not Georgia: slot ";
    const std::vector<std::string> want = {refused + "0 face 0 drawn by imgui, without ClearType",
                                           refused + "2 face 0 drawn by imgui, without ClearType",
                                           status_on(8, 3)};  // georgia.ttf, times.ttf, cour.ttf
    EXPECT_EQ(log.lines(), want);
}

TEST(ClearTypeSetUp, RepeatedSetUpsLeaveEveryFileLoadedOnce) {
    fixtures::WindowsFolder w;
    if (!w.link_defaults() || !w.link("georgia.ttf", "DejaVu Serif", "Book") ||
        !w.link("arial.ttf", "Liberation Sans", "Regular"))
        GTEST_SKIP() << "DejaVu or Liberation fonts not installed";
    GdiSettings gdi;
    const Baseline baseline;
    // Returns the number of private adds of a file in the folder that are still outstanding.
    const auto adds = [&](const char* name) { return gdi::testing::private_file_adds(w.fonts / name); };
    // Each set-up: the status line, after the line of the Georgia face that GDI never takes.
    const auto lines_of = [&](std::size_t faces, std::size_t files) {
        return std::vector<std::string>{"cleartype: " + (w.fonts / "georgia.ttf").string() +
                                            " is not Georgia: slot 0 face 0 drawn by imgui, without ClearType",
                                        status_on(faces, files)};
    };
    {
        auto ctx = text::TextContext::headless();
        std::shared_ptr<cleartype::ClearTypeShared> first;
        // The second, identical round must not add any file again, so each count stays at 1.
        for (int round = 0; round < 2; ++round) {
            fixtures::LogCapture log;
            const auto key = cleartype::install_fonts(ctx, faces("Georgia", "Times New Roman", "Verdana", "Courier New"), w.env);
            EXPECT_TRUE(key.cleartype_on);
            const auto lines = log.lines();
            // Only the first two lines are compared. 12 faces means Georgia's one refused regular
            // face is dropped from 4 + 4 + 4 + 1. The 4 files are georgia, times, verdana and
            // cour.
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), lines_of(12, 4));
            if (round == 0) first = cleartype::shared_state(ctx);
            // The shared object taken in round 0 is what every later set-up must still publish.
            EXPECT_EQ(cleartype::shared_state(ctx), first) << "published once, its state swapped in place";
            for (const char* f : {"georgia.ttf", "times.ttf", "verdana.ttf", "cour.ttf"}) EXPECT_EQ(adds(f), 1) << f;
        }
        {
            // Slot 1 drops Times New Roman: its file stays loaded with the new state.
            fixtures::LogCapture log;
            const auto key = cleartype::install_fonts(ctx, faces("Georgia", "Arial", "Verdana", "Courier New"), w.env);
            EXPECT_TRUE(key.cleartype_on);
            const auto lines = log.lines();
            // 9 faces is Arial's 1 + Verdana's 4 + Courier New's 4. The 5 files include times.ttf,
            // which stays loaded.
            EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 2), lines_of(9, 5));  // Arial: regular only
            for (const char* f : {"georgia.ttf", "times.ttf", "verdana.ttf", "cour.ttf", "arial.ttf"})
                EXPECT_EQ(adds(f), 1) << f;
        }
        {
            // A failed set-up keeps the published one, and gives back what it loaded itself.
            fixtures::LogCapture log;
            layout::LayoutKey key;
            {
                // Failing ExtTextOut makes the self-test find no ink.
                gdi::testing::FailCall fail(gdi::testing::Call::ExtTextOut);
                key = cleartype::install_fonts(ctx, faces("Georgia", "Arial", "Verdana", "Courier New"), w.env);
            }
            EXPECT_FALSE(key.cleartype_on);
            // Index 1, because the Georgia refusal line still comes first.
            EXPECT_EQ(log.lines()[1], "cleartype: off (self-test: GDI draws no \"A\")");
            EXPECT_EQ(cleartype::shared_state(ctx), first);
            // The published state still holds all five files, including arial.ttf from the set-up
            // before.
            EXPECT_EQ(first->state->added_files.size(), 5u);
            for (const char* f : {"georgia.ttf", "times.ttf", "verdana.ttf", "cour.ttf", "arial.ttf"})
                EXPECT_EQ(adds(f), 1) << f;
        }
    }
    // Only once the context is destroyed do all five files return to zero adds.
    for (const char* f : {"georgia.ttf", "times.ttf", "verdana.ttf", "cour.ttf", "arial.ttf"}) EXPECT_EQ(adds(f), 0) << f;
    EXPECT_EQ(gdi::testing::live_objects(), baseline.objects);
}

TEST(ClearTypeSetUp, EachWayOffGivesItsReasonAndLeavesNothingBehind) {
    fixtures::WindowsFolder w;
    if (!w.link_defaults() || !w.link("georgia.ttf", "DejaVu Serif", "Book"))
        GTEST_SKIP() << "DejaVu or Liberation fonts not installed";
    GdiSettings gdi;
    const Baseline baseline;
    // Discovered before the folder changes, so these paths still name timesi.ttf after it is
    // removed or replaced by a directory.
    const auto defaults = layout::discover_fonts(config::FontFaces{}, w.env);
    {
        // A face file gone since discovery, or a folder in its place.
        fixtures::LogCapture log;
        auto ctx = text::TextContext::headless();
        fs::remove(w.fonts / "timesi.ttf");
        EXPECT_FALSE(install(ctx, defaults, w.env).cleartype_on);
        // A directory at the face's path is refused with the same reason as a missing file.
        fs::create_directory(w.fonts / "timesi.ttf");
        EXPECT_FALSE(install(ctx, defaults, w.env).cleartype_on);
        const std::string line = "cleartype: off (no font file " + (w.fonts / "timesi.ttf").string() + ")";
        EXPECT_EQ(log.lines(), (std::vector<std::string>{line, line}));
        fs::remove(w.fonts / "timesi.ttf");
        // Puts the file back so the cases below start from the full default set.
        ASSERT_TRUE(w.link("timesi.ttf", "Liberation Serif", "Italic"));
    }
    // Every slot names Georgia, which in this folder is DejaVu Serif.
    const auto georgia = layout::discover_fonts(faces("Georgia", "Georgia", "Georgia", "Georgia"), w.env);
    struct Case {
        const char* reason;
        const layout::SystemFonts* fonts;
        std::optional<gdi::testing::Call> failing;
    };
    const Case cases[] = {
        {"CreateCompatibleDC failed", &defaults, gdi::testing::Call::CreateCompatibleDc},
        {"self-test: GDI draws no \"A\"", &defaults, gdi::testing::Call::ExtTextOut},
        {"self-test: GDI draws no \"A\"", &defaults, gdi::testing::Call::GetCharWidth32},
        {"no font file", &georgia, std::nullopt},  // no slot's face drawn by GDI at all
    };
    for (const Case& c : cases) {
        fixtures::LogCapture log;
        auto ctx = text::TextContext::headless();
        layout::LayoutKey key;
        {
            std::optional<gdi::testing::FailCall> fail;
            // Armed only for cases that name a call, and dropped when the block ends after
            // install.
            if (c.failing) fail.emplace(*c.failing);
            key = install(ctx, *c.fonts, w.env);
        }
        EXPECT_FALSE(key.cleartype_on) << c.reason;
        auto lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "cleartype: off (" + std::string(c.reason) + ")");
        // The prefix matches both the on and the off status, so exactly one status line is logged
        // and it is the off one.
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("cleartype: o"); }), 1);
        EXPECT_EQ(cleartype::shared_state(ctx), nullptr) << c.reason;
        // Checked with ctx still alive: a failed set-up must release its GDI objects and private
        // files itself.
        EXPECT_EQ(gdi::testing::live_objects(), baseline.objects) << c.reason;
        for (const auto& f : fs::directory_iterator(w.fonts))
            EXPECT_EQ(gdi::testing::private_file_adds(f.path()), 0) << c.reason << " " << f.path();
    }
}

TEST(ClearTypeSetUp, TheStatusNamesTheSmoothingItNeverChanges) {
    struct Case {
        std::optional<gdi::FontSmoothing> smoothing;  // none: the call fails
        const char* word;
    };
    // Any other type value is shown as its number, for example "type 7". A false first field, or a
    // failing read, gives "unknown".
    const Case cases[] = {
        {gdi::FontSmoothing{true, true, gdi::FE_FONTSMOOTHINGCLEARTYPE}, "ClearType"},
        {gdi::FontSmoothing{true, true, gdi::FE_FONTSMOOTHINGSTANDARD}, "standard"},
        {gdi::FontSmoothing{true, true, 7}, "type 7"},
        // Smoothing off draws bilevel text: the self-test still finds ink.
        {gdi::FontSmoothing{true, false, gdi::FE_FONTSMOOTHINGSTANDARD}, "off"},
        {gdi::FontSmoothing{false, false, 0}, "unknown"},
        {std::nullopt, "unknown"},
    };
    fixtures::WindowsFolder w;
    if (!w.link_defaults()) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    const auto fonts = layout::discover_fonts(config::FontFaces{}, w.env);
    for (const Case& c : cases) {
        // Without a smoothing value the fixture's ClearType smoothing is installed, but the
        // SystemParametersInfo read fails, so the status says "unknown".
        GdiSettings gdi(GdiSettings::Installed::ProgramFolder, c.smoothing.value_or(fixtures::CLEARTYPE_SMOOTHING));
        std::optional<gdi::testing::FailCall> fail;
        if (!c.smoothing) fail.emplace(gdi::testing::Call::SystemParametersInfo);
        fixtures::LogCapture log;
        auto ctx = text::TextContext::headless();
        // No smoothing value turns the set-up off; only the word in the status changes.
        EXPECT_TRUE(install(ctx, fonts, w.env).cleartype_on) << c.word;
        EXPECT_EQ(log.lines(), std::vector<std::string>{"cleartype: on, GDI, font smoothing " + std::string(c.word) +
                                                        ", 16 faces, 0 font files loaded privately"});
    }
}

// With the program's own fonts folder and the system's smoothing, as a user without settings starts.
TEST(ClearTypeSetUp, TheDefaultFontsFolderTurnsItOnAndPublishesTheHooks) {
    // An environment with no variables leaves the switch unset and the fonts folder at the
    // program's default.
    const sys::EnvReader no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    // Nothing is published on a new context before install_fonts runs.
    EXPECT_EQ(cleartype::shared_state(ctx), nullptr);
    const layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{}, no_env);
    ASSERT_TRUE(key.cleartype_on);
    EXPECT_EQ(log.lines().front(), status_on(16, 0));

    auto shared = cleartype::shared_state(ctx);
    ASSERT_NE(shared, nullptr);
    // The provider gives a variant family the faces of its plain slot family, and nothing to other names.
    const auto fonts = layout::discover_fonts(config::FontFaces{}, no_env);
    // Faces 0, 5, 10 and 15 cover each slot once, at style 0, 1, 2 and 3 in turn.
    for (std::uint8_t face : {0, 5, 10, 15}) {
        const auto family = fixtures::variant(std::string(layout::SLOT_FAMILY_NAMES[face]), gfx::Color32::BLACK,
                                              gfx::Color32::WHITE, 16);
        const auto got = shared->provider->faces_for(family);
        const auto want = cleartype::provider_faces(fonts, face / 4, face % 4);
        // One provider face per fallback name of that face, in the same order, with the same bytes
        // as provider_faces.
        ASSERT_EQ(got.size(), fonts.faces[face].fallback.size()) << face;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].name, fonts.faces[face].fallback[i]);
            EXPECT_EQ(*got[i].data, *want[i].data);
        }
    }
    // Neither a plain named family nor the proportional family gets any faces from the provider.
    EXPECT_TRUE(shared->provider->faces_for(text::FontFamily::named("quorvin-sans")).empty());
    EXPECT_TRUE(shared->provider->faces_for(text::FontFamily::proportional()).empty());

    // The toolkit lays variant text out with the rasteriser's images, plain slot text with its own.
    text::TextFormat format;
    format.font_id = {16, fixtures::variant("quorvin-default", gfx::Color32::BLACK, gfx::Color32::WHITE, 16)};
    // An infinite wrap width keeps "Ab" on one row.
    auto galley = ctx.fonts->layout(text::TextJob::simple("Ab", format.font_id, gfx::Color32::BLACK, INFINITY));
    ASSERT_EQ(galley->rows.size(), 1u);
    // Every glyph of the variant family carries a hook, so the rasteriser's images are used.
    for (const auto& g : galley->rows[0].glyphs) EXPECT_TRUE(g.key.hook) << static_cast<char>(g.chr);
    galley = ctx.fonts->layout(text::TextJob::simple("Ab", {16, text::FontFamily::named("quorvin-default")},
                                                     gfx::Color32::BLACK, INFINITY));
    // The same text in the plain slot family has no hook, so the toolkit draws it itself.
    for (const auto& g : galley->rows[0].glyphs) EXPECT_FALSE(g.key.hook) << static_cast<char>(g.chr);
}

}  // namespace

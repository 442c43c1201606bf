/*
 * Tests that install_fonts reads sixteen faces (four slots in regular, bold, italic and bold
 * italic) from a fixture Windows font folder. It registers each file once as a "system:" font and
 * gives each face a fallback list that ends in the toolkit's own fonts. The returned LayoutKey
 * records which faces were found and which were left to the toolkit, and the log says what was
 * chosen and what was missed. Each test sets up a WindowsFolder, a log capture and a headless
 * TextContext, then checks the key, the font definitions, the log lines and the global metrics
 * registry. Later tests cover metrics read from font tables, atlas reuse on a second install, and
 * where the font folder is looked for.
 */
#include "cleartype/setup.h"
#include "layout/fonts.h"
#include "layout/metrics.h"

#include "support/log_capture.h"
#include "support/sfnt_writer.h"
#include "support/windows_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using layout::face_index;

// The suffix that every "fonts: missing ..." line ends with, after the list of missing face family
// names.
const std::string MISSING_TAIL = " (fallback: the slot's regular face or imgui's, bold and italic simulated)";

// Builds the chosen family names in slot order, as face_index numbers the slots: slot 0 first and
// the monospace slot fourth ("slot 3" in the log).
config::FontFaces faces(std::string f0, std::string f1, std::string f2, std::string f3) {
    return config::FontFaces{{std::move(f0), std::move(f1), std::move(f2), std::move(f3)}};
}

// Returns the family list registered under one face's slot family name. An absent family gives a
// one-entry "<no family>" list, so the comparison fails with a readable value instead of reading
// end().
std::vector<std::string> fallback(const text::FontDefinitions& defs, std::size_t face) {
    auto it = defs.families.find(text::FontFamily::named(std::string(layout::SLOT_FAMILY_NAMES[face])));
    return it == defs.families.end() ? std::vector<std::string>{"<no family>"} : it->second;
}

// Counts the font data entries whose key starts with "system:", that is the files read from the
// font folder. A file shared by several faces is counted once.
std::size_t system_entries(const text::FontDefinitions& defs) {
    return static_cast<std::size_t>(std::count_if(defs.font_data.begin(), defs.font_data.end(),
                                                  [](const auto& e) { return e.first.starts_with("system:"); }));
}

// The toolkit fonts that end each proportional face's fallback list. MONOSPACE is the same pair
// with the monospace font first, and the mono slot uses it.
const std::vector<std::string> PROPORTIONAL = {"dejavu-sans", "dejavu-sans-mono"};
const std::vector<std::string> MONOSPACE = {"dejavu-sans-mono", "dejavu-sans"};

// Returns `first` followed by `rest`: then({"a"}, PROPORTIONAL) gives {"a", "dejavu-sans",
// "dejavu-sans-mono"}.
std::vector<std::string> then(std::vector<std::string> first, const std::vector<std::string>& rest) {
    first.insert(first.end(), rest.begin(), rest.end());
    return first;
}

// Registries and logging are process-wide; each test leaves them as it found them.
struct Clean {
    // Empties the metrics registry on scope exit. Each test declares it before the log and the
    // context, so it is destroyed after them and no later test sees metrics installed here.
    ~Clean() { layout::FONT_REGISTRY.replace({}); }
};

TEST(InstallFonts, DefaultFacesAllFound) {
    fixtures::WindowsFolder w;
    // link_defaults fails when the host lacks the fonts it links under the Windows file names, and
    // the test is then skipped rather than failed.
    if (!w.link_defaults()) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    Clean clean;
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    // An empty FontFaces selects the default families, which the log's second line names.
    const layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{}, w.env);

    EXPECT_TRUE(std::all_of(key.found.begin(), key.found.end(), [](bool f) { return f; }));
    EXPECT_TRUE(std::none_of(key.toolkit_drawn.begin(), key.toolkit_drawn.end(), [](bool f) { return f; }));
    EXPECT_EQ(key.families, config::FontFaces{});
    EXPECT_TRUE(key.cleartype_on);

    const auto defs = ctx.fonts->definitions();
    // The default and sans slots both use the Verdana files, so 16 faces come from 12 files: four
    // each of Verdana, Times New Roman and Courier New.
    EXPECT_EQ(system_entries(defs), 12u);
    EXPECT_EQ(defs.families.size(), 18u) << "16 slot families and the toolkit's two";
    EXPECT_EQ(fallback(defs, 0), then({w.key("verdana.ttf")}, PROPORTIONAL));
    // face_index takes slot, bold and italic. The bold italic sans face takes verdanaz.ttf.
    EXPECT_EQ(fallback(defs, face_index(layout::SLOT_SANS, true, true)), then({w.key("verdanaz.ttf")}, PROPORTIONAL));
    EXPECT_EQ(fallback(defs, face_index(layout::SLOT_SERIF, false, true)), then({w.key("timesi.ttf")}, PROPORTIONAL));
    // The mono slot's list ends in MONOSPACE, not PROPORTIONAL.
    EXPECT_EQ(fallback(defs, face_index(layout::SLOT_MONO, true, false)), then({w.key("courbd.ttf")}, MONOSPACE));

    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    // The rest of the ClearType line depends on the host's smoothing setting, so only its start is
    // compared.
    EXPECT_TRUE(lines[0].starts_with("cleartype: on, GDI, font smoothing ")) << lines[0];
    EXPECT_EQ(lines[1], "fonts: Verdana, Times New Roman, Verdana, Courier New");
    EXPECT_EQ(lines[2], "fonts: all 16 faces found");
}

TEST(InstallFonts, FilesSharedBySlotsAreReadOnceAndMissingStylesTakeTheRegularFile) {
    fixtures::WindowsFolder w;
    if (!w.link("verdana.ttf", "DejaVu Sans", "Book") || !w.link("verdanai.ttf", "DejaVu Sans", "Oblique") ||
        !w.link("verdanaz.ttf", "DejaVu Sans", "Bold Oblique"))
        GTEST_SKIP() << "DejaVu Sans not installed";
    // Ten bytes that are no font. The Times and Courier files are not present at all.
    w.write("verdanab.ttf", {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    Clean clean;
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    const layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{}, w.env);

    const auto defs = ctx.fonts->definitions();
    // Three valid files, each read once although the default and sans slots both use them.
    EXPECT_EQ(system_entries(defs), 3u);
    for (auto slot : {layout::SLOT_DEFAULT, layout::SLOT_SANS}) {
        EXPECT_TRUE(key.found[face_index(slot, false, false)]);
        EXPECT_FALSE(key.found[face_index(slot, true, false)]);
        // The bold face is missing and falls back to the slot's regular file. Bold italic keeps
        // its own file.
        EXPECT_EQ(fallback(defs, face_index(slot, true, false)), then({w.key("verdana.ttf")}, PROPORTIONAL));
        EXPECT_EQ(fallback(defs, face_index(slot, true, true)), then({w.key("verdanaz.ttf")}, PROPORTIONAL));
    }
    // The serif slot has no files at all, so even its bold face has only the toolkit fonts.
    EXPECT_EQ(fallback(defs, face_index(layout::SLOT_SERIF, true, false)), PROPORTIONAL) << "no regular to fall to";
    EXPECT_EQ(fallback(defs, face_index(layout::SLOT_MONO, false, false)), MONOSPACE);

    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[1].starts_with("cleartype: on, ")) << lines[1];
    // The ClearType line varies with the host. Replacing it lets the whole log be compared at
    // once, with the invalid-file message logged before it.
    lines[1] = "cleartype";
    const std::vector<std::string> want = {
        "fonts: " + (w.fonts / "verdanab.ttf").string() + " is not a valid TrueType/OpenType file, skipped",
        "cleartype",
        "fonts: Verdana, Times New Roman, Verdana, Courier New",
        "fonts: missing quorvin-default-bold, quorvin-serif, quorvin-serif-bold, quorvin-serif-italic, "
        "quorvin-serif-bold-italic, quorvin-sans-bold, quorvin-mono, quorvin-mono-bold, quorvin-mono-italic, "
        "quorvin-mono-bold-italic" + MISSING_TAIL,
    };
    EXPECT_EQ(lines, want);
}

TEST(InstallFonts, SystemFamiliesWithoutSomeStyles) {
    fixtures::WindowsFolder w;
    // Tahoma gets a regular and a bold file. Lucida Console gets only a regular file, linked to a
    // DejaVu Sans Mono font.
    if (!w.link_defaults() || !w.link("lucon.ttf", "DejaVu Sans Mono", "Book") ||
        !w.link("tahoma.ttf", "DejaVu Sans", "Book") || !w.link("tahomabd.ttf", "DejaVu Sans", "Bold"))
        GTEST_SKIP() << "DejaVu or Liberation fonts not installed";
    Clean clean;
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    const auto chosen = faces("Tahoma", "Times New Roman", "Verdana", "Lucida Console");
    const layout::LayoutKey key = cleartype::install_fonts(ctx, chosen, w.env);
    const auto defs = ctx.fonts->definitions();

    // Tahoma: italics fall back to the regular file, never to the bold one.
    EXPECT_TRUE(key.found[face_index(0, true, false)]);
    // The bold face has its own file, while the italic and bold italic faces below take the
    // regular one.
    EXPECT_EQ(fallback(defs, face_index(0, true, false)), then({w.key("tahomabd.ttf")}, PROPORTIONAL));
    EXPECT_EQ(fallback(defs, face_index(0, false, true)), then({w.key("tahoma.ttf")}, PROPORTIONAL));
    EXPECT_EQ(fallback(defs, face_index(0, true, true)), then({w.key("tahoma.ttf")}, PROPORTIONAL));
    // Lucida Console has a regular file only.
    for (bool bold : {false, true})
        for (bool italic : {false, true})
            EXPECT_EQ(fallback(defs, face_index(layout::SLOT_MONO, bold, italic)),
                      then({w.key("lucon.ttf")}, MONOSPACE));
    // The returned key carries the chosen families unchanged.
    EXPECT_EQ(key.families, chosen);

    // GDI knows the lucon.ttf link only as DejaVu Sans Mono: that one face is left to the toolkit.
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 4u);
    // The file's own family name differs from the chosen one, so the mono regular face is marked
    // toolkit-drawn. It is still not listed as missing in the last line.
    EXPECT_EQ(lines[0], "cleartype: " + (w.fonts / "lucon.ttf").string() +
                            " is not Lucida Console: slot 3 face 0 drawn by imgui, without ClearType");
    EXPECT_TRUE(lines[1].starts_with("cleartype: on, ")) << lines[1];
    EXPECT_TRUE(key.toolkit_drawn[face_index(layout::SLOT_MONO, false, false)]);
    EXPECT_EQ(lines[2], "fonts: Tahoma, Times New Roman, Verdana, Lucida Console");
    EXPECT_EQ(lines[3], "fonts: missing quorvin-default-italic, quorvin-default-bold-italic, quorvin-mono-bold, "
                        "quorvin-mono-italic, quorvin-mono-bold-italic" + MISSING_TAIL);
}

TEST(InstallFonts, AFaceNameOfNoKnownFamilyLeavesTheToolkitsFonts) {
    fixtures::WindowsFolder w;
    if (!w.link_defaults()) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    Clean clean;
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    // Compared exactly: case and length count.
    const auto chosen = faces("Helvetica", "times new roman", "Verdana ", "Courier New");
    // With the default families linked, only exact names match. "Helvetica", the lower-case "times
    // new roman" and "Verdana " with its trailing space match none, while "Courier New" still
    // matches.
    const layout::LayoutKey key = cleartype::install_fonts(ctx, chosen, w.env);
    const auto defs = ctx.fonts->definitions();
    // Faces 0 to 11 are the first three slots, four styles each, and all of them get only the
    // toolkit fonts.
    for (std::size_t face = 0; face < 12; ++face) {
        EXPECT_FALSE(key.found[face]) << face;
        EXPECT_EQ(fallback(defs, face), PROPORTIONAL) << face;
    }
    EXPECT_EQ(log.lines().back(), "fonts: missing quorvin-default, quorvin-default-bold, quorvin-default-italic, "
                                  "quorvin-default-bold-italic, quorvin-serif, quorvin-serif-bold, "
                                  "quorvin-serif-italic, quorvin-serif-bold-italic, quorvin-sans, quorvin-sans-bold, "
                                  "quorvin-sans-italic, quorvin-sans-bold-italic" + MISSING_TAIL);
}

TEST(InstallFonts, FilesThatCannotBeReadArePassedOverSilently) {
    fixtures::WindowsFolder w;
    // Reading a FIFO whole would wait for a writer for ever.
    ASSERT_EQ(::mkfifo((w.fonts / "verdana.ttf").c_str(), 0600), 0);
    // A directory under a font file name, and below it a dangling symlink. Neither can be read,
    // and neither is logged.
    fs::create_directory(w.fonts / "verdanab.ttf");
    fs::create_symlink(w.fonts / "nowhere.ttf", w.fonts / "verdanai.ttf");
    w.write("verdanaz.ttf", sfnt::font({}));  // a font without tables
    Clean clean;
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    const layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{}, w.env);
    EXPECT_TRUE(std::none_of(key.found.begin(), key.found.end(), [](bool f) { return f; }));
    auto lines = log.lines();
    // Four lines: the one invalid-file message, ClearType, the chosen names and the missing list.
    // The FIFO, the directory and the symlink add none.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "fonts: " + (w.fonts / "verdanaz.ttf").string() + " is not a valid TrueType/OpenType file, skipped");
    EXPECT_TRUE(lines[1].starts_with("cleartype: ")) << lines[1];
}

TEST(InstallFonts, MetricsReachTheRegistry) {
    fixtures::WindowsFolder w;
    // The VDMX group holds 16, 20 and -2. The 16-pixel metrics below follow from it: ascent 20 and
    // height 20 - (-2) = 22.
    auto vdmx = sfnt::vdmx({{1, 1, 1}}, {{{16, 20, -2}}}, {0});
    w.write("verdana.ttf", sfnt::font(sfnt::tables(sfnt::head(2048), sfnt::hhea(1900, -500, 0),
                                                   sfnt::os2({0, 0, 0, 0, 1900, 500}), {vdmx})));
    // Found and drawn, but without metrics.
    w.write("verdanab.ttf", sfnt::font(sfnt::tables(sfnt::head(), sfnt::hhea(1, 2, 3), sfnt::os2({}, 77))));
    // A collection whose first font has a leading, under a name in other case.
    w.write("TIMES.TTF", sfnt::collection({sfnt::tables(sfnt::head(1000), sfnt::hhea(800, -200, 100),
                                                        sfnt::os2({0, 0, 0, 0, 800, 200})),
                                           sfnt::plain_tables()}));
    Clean clean;
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    const layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{}, w.env);

    EXPECT_TRUE(key.found[0]);
    EXPECT_TRUE(key.found[1]);
    EXPECT_TRUE(key.found[4]);
    // Found although the file name on disk is upper case.
    EXPECT_EQ(fallback(ctx.fonts->definitions(), 4), then({w.key("TIMES.TTF")}, PROPORTIONAL));
    // At 16 pixels the VDMX values apply directly.
    EXPECT_EQ(layout::line_metrics(0, false, false, 16), (layout::LineMetrics{22, 20, 0}));
    // At 32 pixels there is no VDMX entry. An ascent of 1900 and a descent of 500 in a 2048-unit
    // em give 29.7 and 37.5 pixels, expected as 30 and 38.
    EXPECT_EQ(layout::line_metrics(0, false, false, 32), (layout::LineMetrics{38, 30, 0}));
    EXPECT_EQ(layout::line_metrics(2, false, false, 16), (layout::LineMetrics{22, 20, 0})) << "the same file";
    const layout::LineMetrics defaults{19, 16, 0};
    // verdanab.ttf is found and drawn, but it registers no metrics, so the defaults apply.
    EXPECT_EQ(layout::line_metrics(0, true, false, 16), defaults) << "OS/2 too short";
    EXPECT_EQ(layout::line_metrics(0, false, true, 16), defaults) << "missing: not the regular face's";
    // TIMES.TTF's first font has 800 up, 200 down and a leading of 100 in a 1000-unit em, which
    // gives 8, 10 and 1 at 10 pixels.
    EXPECT_EQ(layout::line_metrics(1, false, false, 10), (layout::LineMetrics{10, 8, 1}));
    EXPECT_EQ(layout::baseline_shift(0, false, false, 16), 4);
}

TEST(InstallFonts, EqualFacesKeepTheToolkitsAtlas) {
    fixtures::WindowsFolder w;
    if (!w.link_defaults()) GTEST_SKIP() << "DejaVu Sans or Liberation fonts not installed";
    Clean clean;
    auto ctx = text::TextContext::headless();
    cleartype::install_fonts(ctx, config::FontFaces{}, w.env);
    text::TextJob job;
    text::TextFormat f;
    // Laying out serif text puts glyphs in the atlas, so rebuilding it would change its generation
    // or fill ratio.
    f.font_id = text::FontId{16, text::FontFamily::named("quorvin-serif")};
    job.append("Kept", 0, f);
    ctx.fonts->layout(job);
    const auto generation = ctx.fonts->atlas_generation();
    const auto fill = ctx.fonts->atlas_fill_ratio();

    cleartype::install_fonts(ctx, config::FontFaces{}, w.env);  // every file read again, equal bytes
    // Equal bytes for every face leave the registered fonts, and so the atlas, as they were.
    EXPECT_EQ(ctx.fonts->atlas_generation(), generation);
    EXPECT_EQ(ctx.fonts->atlas_fill_ratio(), fill);

    // Different families change what the slots register.
    cleartype::install_fonts(ctx, faces("Verdana", "Verdana", "Verdana", "Courier New"), w.env);
    EXPECT_NE(ctx.fonts->atlas_generation(), generation) << "other faces replace the fonts";
}

TEST(FontsDir, WindirOrTheProgramsOwnFolder) {
    // Runs fonts_dir with an environment lookup that answers only for WINDIR.
    auto with = [](std::optional<std::string> windir) {
        return layout::fonts_dir([windir](const char* name) -> std::optional<std::string> {
            return std::string(name) == "WINDIR" ? windir : std::nullopt;
        });
    };
    // A set WINDIR gives its Fonts subfolder.
    EXPECT_EQ(with("/srv/windows"), fs::path("/srv/windows/Fonts"));
    const fs::path own = with(std::nullopt);
    EXPECT_EQ(own, fs::path(QR_SHARE_DIR) / "Fonts") << "the build's folder beside the test program";
    EXPECT_EQ(with(""), own) << "an empty WINDIR counts as unset";
}

TEST(InstallFonts, TheBuildsFontsFolderHoldsEveryDefaultFace) {
    Clean clean;
    fixtures::LogCapture log;
    auto ctx = text::TextContext::headless();
    // An environment with no variables falls back to the build's own Fonts folder, which must hold
    // every default face.
    const layout::LayoutKey key = cleartype::install_fonts(ctx, config::FontFaces{}, [](const char*) {
        return std::optional<std::string>();
    });
    EXPECT_TRUE(std::all_of(key.found.begin(), key.found.end(), [](bool f) { return f; }));
    EXPECT_EQ(log.lines().back(), "fonts: all 16 faces found");
}

}  // namespace

/*
 * Tests the gdi layer, a GDI-style text interface built on FreeType and fontconfig, against a
 * temporary fonts folder whose names stand for Windows font files. The Gdi fixture makes that
 * folder once per suite and points the layer at it. Each test gets a fresh DC, and fonts it makes
 * through use() are deleted after the DC's first font is put back. Face choice, metrics, extents,
 * glyph indices and widths are checked against FreeType read directly, pixels are checked in DIB
 * sections, and handle lifetimes, thread agreement and forced call failures are covered too. Tests
 * that change the folder or smoothing set them back.
 */
#include "gdi/gdi.h"
#include "gdi/testing.h"

#include "support/dib_png.h"
#include "support/font_fixtures.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// fontconfig keeps its configuration for the life of the process in a way the leak checker reports; release it
// after the last test of the program so only our own allocations are judged.
class ReleaseFontconfig : public ::testing::Environment {
    // Runs once, after every test of the program.
    void TearDown() override { FcFini(); }
};
// Registered from a namespace-scope initializer, so it is in place before the tests run; gtest
// takes ownership of the object.
[[maybe_unused]] const auto* const release_fontconfig = ::testing::AddGlobalTestEnvironment(new ReleaseFontconfig);

// Keeps only the low byte of each unit. It is used for failure messages alone.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Folds only A–Z (adding 32), which is enough for the ASCII face names these tests use.
bool iequal(const std::u16string& a, const std::u16string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               auto l = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
               return l(x) == l(y);
           });
}

// A fonts folder of DejaVu links standing for the Windows folder: Verdana in three styles (no bold italic) and
// DejaVu Serif in its regular style only.
class Gdi : public ::testing::Test {
protected:
    // The folder is kept on the heap because it must outlive every test of the suite. When the
    // DejaVu files are missing, ok_ stays false and SetUp skips each test.
    static void SetUpTestSuite() {
        dir_ = new fixtures::TempDir;
        ok_ = fixtures::make_fonts_folder(dir_->path / "Fonts", {
                                                                     {"verdana.ttf", {"DejaVu Sans", "Book"}},
                                                                     {"verdanab.ttf", {"DejaVu Sans", "Bold"}},
                                                                     {"verdanai.ttf", {"DejaVu Sans", "Oblique"}},
                                                                     {"georgia.ttf", {"DejaVu Serif", "Book"}},
                                                                 });
        gdi::testing::set_fonts_folder(dir_->path / "Fonts");
    }
    // Both overrides go back to nullopt, so later suites see the layer's own defaults.
    static void TearDownTestSuite() {
        gdi::testing::set_fonts_folder(std::nullopt);
        gdi::testing::set_smoothing(std::nullopt);
        delete dir_;
    }
    void SetUp() override {
        // A skipped test never makes a DC; TearDown checks dc_ for that reason.
        if (!ok_) GTEST_SKIP() << "DejaVu fonts not installed";
        dc_ = gdi::create_compatible_dc();
        ASSERT_TRUE(dc_);
    }
    void TearDown() override {
        if (dc_) {
            // The DC's first font is selected again before the made fonts are deleted, since a
            // font still selected cannot be deleted, as ObjectsAndHandles shows.
            if (old_font_) gdi::select_object(dc_, old_font_);
            for (gdi::Object o : made_) gdi::delete_object(o);
            gdi::delete_dc(dc_);
        }
        // Runs even for skipped tests, so a smoothing override never leaks into the next test.
        gdi::testing::set_smoothing(std::nullopt);
    }

    // Creates a font and selects it into the test's DC.
    gdi::Font use(std::u16string face, int px, int weight = 400, bool italic = false, std::uint8_t pitch = 0x20) {
        gdi::LogFont lf;
        lf.height = -px;
        lf.weight = weight;
        lf.italic = italic ? 1 : 0;
        lf.pitch_and_family = pitch;
        lf.face = std::move(face);
        gdi::Font f = gdi::create_font_indirect(lf);
        EXPECT_TRUE(f);
        gdi::Object prev = gdi::select_object(dc_, f);
        EXPECT_TRUE(prev);
        // Only the first object replaced is kept, the DC's own font, for TearDown to put back.
        if (!old_font_) old_font_ = prev;
        made_.push_back(f);
        return f;
    }

    // get_text_face writes a NUL-terminated name and returns a positive count on success; the
    // u16string is built up to that NUL.
    std::u16string face() {
        char16_t buf[gdi::LF_FACESIZE];
        int n = gdi::get_text_face(dc_, gdi::LF_FACESIZE, buf);
        return n > 0 ? std::u16string(buf) : std::u16string();
    }

    static fs::path folder() { return dir_->path / "Fonts"; }

    gdi::Dc dc_;
    gdi::Object old_font_;
    std::vector<gdi::Object> made_;
    static inline fixtures::TempDir* dir_ = nullptr;
    static inline bool ok_ = false;
};

// Whole-pixel advances FreeType gives for the file at the size, hinted for LCD text: what GDI extents must equal.
std::vector<int> freetype_advances(const fs::path& file, int px, const std::u16string& text) {
    FT_Library lib;
    EXPECT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    EXPECT_EQ(FT_New_Face(lib, file.c_str(), 0, &face), 0);
    FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px));
    std::vector<int> out;
    for (char16_t c : text) {
        EXPECT_EQ(FT_Load_Char(face, c, FT_LOAD_DEFAULT | FT_LOAD_TARGET_LCD | FT_LOAD_NO_BITMAP), 0);
        out.push_back(static_cast<int>((face->glyph->advance.x + 32) >> 6));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return out;
}

// reported empty means the face given back must not be the asked name under any case. A tm_weight
// of 0 skips the weight check.
TEST_F(Gdi, FaceMapping) {
    struct Case {
        const char* what;
        std::u16string asked;
        int weight;
        bool italic;
        std::uint8_t pitch;
        std::u16string reported;  // empty: must NOT report the asked name
        int tm_weight;            // 0: not checked
        bool tm_italic;
    };
    const Case cases[] = {
        {"exact family of a folder font", u"DejaVu Sans", 400, false, 0x20, u"DejaVu Sans", 400, false},
        {"family compared without case", u"dejavu SANS", 400, false, 0x20, u"DejaVu Sans", 400, false},
        {"substitute answers to the asked name", u"Verdana", 400, false, 0x40, u"Verdana", 400, false},
        {"substitute, bold file chosen", u"VERDANA", 700, false, 0x40, u"VERDANA", 700, false},
        {"substitute, oblique file chosen", u"Verdana", 400, true, 0x40, u"Verdana", 400, true},
        {"no bold italic file: bold file, slant simulated", u"Verdana", 700, true, 0x40, u"Verdana", 700, true},
        // Arial's substitute is not in this folder: fontconfig's pick answers under its own name.
        {"substitute outside the folder is not used", u"Arial", 400, false, 0x20, u"", 0, false},
        {"unknown face", u"Qrv No Such Face", 400, false, 0x10, u"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(c.asked, 16, c.weight, c.italic, c.pitch);
        std::u16string got = face();
        EXPECT_FALSE(got.empty());
        if (c.reported.empty())
            EXPECT_FALSE(iequal(got, c.asked)) << narrow(got);
        else
            EXPECT_EQ(got, c.reported);
        gdi::TextMetrics tm;
        ASSERT_TRUE(gdi::get_text_metrics(dc_, &tm));
        if (c.tm_weight != 0) {
            EXPECT_EQ(tm.weight, c.tm_weight);
        }
        // The italic flag must be set whenever italic was asked, and also where the case expects
        // it.
        EXPECT_EQ(tm.italic != 0, c.tm_italic || c.italic);
    }
}

// An unknown face falls back by the pitch-and-family byte: 0x10 and 0x20 must give different
// families, and 0x31 asks for fixed pitch.
TEST_F(Gdi, FallbackFollowsPitchAndFamily) {
    std::map<std::uint8_t, std::u16string> names;
    for (std::uint8_t pitch : {0x10, 0x20, 0x31}) {
        use(u"Qrv No Such Face", 16, 400, false, pitch);
        names[pitch] = face();
        // A fixed-pitch request gets a font whose characters all advance alike.
        std::int32_t w[2];
        ASSERT_TRUE(gdi::get_char_width32(dc_, 'i', 'i', &w[0]));
        ASSERT_TRUE(gdi::get_char_width32(dc_, 'W', 'W', &w[1]));
        // With a fixed-pitch font, 'i' and 'W' advance alike; with the proportional ones, 'i' is
        // narrower.
        if (pitch == 0x31)
            EXPECT_EQ(w[0], w[1]) << narrow(names[pitch]);
        else
            EXPECT_LT(w[0], w[1]) << narrow(names[pitch]);
    }
    EXPECT_NE(names[0x10], names[0x20]);  // serif and sans-serif are told apart
}

TEST_F(Gdi, BoldWithoutABoldFileIsSimulated) {
    // The folder has DejaVu Serif's regular file only: bold is drawn from it, one pixel wider per glyph.
    const char16_t chars[] = {u'l', u'm', u'W', u'.'};
    std::vector<std::int32_t> regular, bold;
    for (int weight : {400, 700}) {
        use(u"DejaVu Serif", 16, weight, false, 0x10);
        ASSERT_EQ(face(), u"DejaVu Serif");
        gdi::TextMetrics tm;
        ASSERT_TRUE(gdi::get_text_metrics(dc_, &tm));
        EXPECT_EQ(tm.weight, weight);
        for (char16_t c : chars) {
            std::int32_t w = 0;
            ASSERT_TRUE(gdi::get_char_width32(dc_, c, c, &w));
            (weight == 400 ? regular : bold).push_back(w);
        }
    }
    // Each simulated bold glyph advances exactly one pixel more than the regular one.
    for (std::size_t i = 0; i < regular.size(); ++i) EXPECT_EQ(bold[i], regular[i] + 1) << char(chars[i]);
}

TEST_F(Gdi, FaceNameIsCutToBuffer) {
    use(u"Verdana", 16);
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    // A 4-unit buffer gets three characters and the NUL, and the return counts all four.
    EXPECT_EQ(gdi::get_text_face(dc_, 4, small), 4);
    EXPECT_EQ(std::u16string(small), u"Ver");
    // With no buffer, the return is the size needed.
    EXPECT_EQ(gdi::get_text_face(dc_, 0, nullptr), 8);  // "Verdana" and its NUL
}

// Adding is counted per call: two adds need two removals before the family disappears, and a third
// removal fails. A file that is not a font, or that is missing, adds nothing and returns 0.
TEST_F(Gdi, PrivateFontsAreCountedPerAdd) {
    auto tahoma = fs::path("/usr/share/wine/fonts/tahoma.ttf");
    if (!fs::exists(tahoma)) GTEST_SKIP() << "fonts-wine not installed";
    fixtures::TempDir tmp;
    fs::path junk = tmp.path / "junk.ttf";
    std::ofstream(junk) << "not a font";
    EXPECT_EQ(gdi::add_font_resource_ex(junk, gdi::FR_PRIVATE), 0);
    EXPECT_EQ(gdi::add_font_resource_ex(tmp.path / "missing.ttf", gdi::FR_PRIVATE), 0);

    // Wine's Tahoma is outside fontconfig's folders: only adding the file makes the family known.
    auto draws_tahoma = [&] {
        use(u"Tahoma", 16, 400, false, 0x20);
        return face() == u"Tahoma";
    };
    // Before any add, asking for Tahoma gives some other face.
    EXPECT_FALSE(draws_tahoma());
    struct Step {
        const char* what;
        std::function<bool()> act;
        bool result;
        bool tahoma_after;
    };
    const Step steps[] = {
        {"first add", [&] { return gdi::add_font_resource_ex(tahoma, gdi::FR_PRIVATE) == 1; }, true, true},
        {"second add", [&] { return gdi::add_font_resource_ex(tahoma, gdi::FR_PRIVATE) == 1; }, true, true},
        {"one removal keeps it", [&] { return gdi::remove_font_resource_ex(tahoma, gdi::FR_PRIVATE); }, true, true},
        {"second removal drops it", [&] { return gdi::remove_font_resource_ex(tahoma, gdi::FR_PRIVATE); }, true,
         false},
        {"third removal fails", [&] { return gdi::remove_font_resource_ex(tahoma, gdi::FR_PRIVATE); }, false, false},
    };
    // The steps run in order and depend on each other; each checks the call's result and whether
    // Tahoma is drawn afterwards.
    for (const Step& s : steps) {
        EXPECT_EQ(s.act(), s.result) << s.what;
        EXPECT_EQ(draws_tahoma(), s.tahoma_after) << s.what;
    }
}

// A privately added file is read once, outside the layer's lock, and its faces are made from memory:
// a FIFO under a font's name is refused at once, and a file deleted after it was added still draws.
TEST_F(Gdi, PrivateFontsAreReadWholeOutsideTheLock) {
    auto tahoma = fs::path("/usr/share/wine/fonts/tahoma.ttf");
    if (!fs::exists(tahoma)) GTEST_SKIP() << "fonts-wine not installed";
    fixtures::TempDir tmp;

    const fs::path fifo = tmp.path / "fifo.ttf";
    // A FIFO named like a font file. Opening it for reading would wait until some writer appears.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::promise<int> answer;
    std::future<int> added = answer.get_future();
    std::thread adder([&] { answer.set_value(gdi::add_font_resource_ex(fifo, gdi::FR_PRIVATE)); });
    // Refused at once; only an open that waits for a writer reaches the cap.
    const bool blocked = added.wait_for(std::chrono::seconds(120)) != std::future_status::ready;
    // A non-blocking open for writing succeeds once a reader is waiting, so a blocked add can
    // finish and the thread can be joined.
    if (blocked) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // a writer lets a blocked open go on
    adder.join();
    EXPECT_FALSE(blocked) << "adding a FIFO waited for a writer";
    // The FIFO is refused, so nothing is added.
    EXPECT_EQ(added.get(), 0);

    const fs::path copy = tmp.path / "copy.ttf";
    fs::copy_file(tahoma, copy);
    ASSERT_EQ(gdi::add_font_resource_ex(copy, gdi::FR_PRIVATE), 1);
    // The file is gone once added; drawing below can only use the bytes read when it was added.
    fs::remove(copy);
    use(u"Tahoma", 16, 400, false, 0x20);
    EXPECT_EQ(face(), u"Tahoma");
    gdi::Size size{};
    ASSERT_TRUE(gdi::get_text_extent_point32(dc_, u"Wide", 4, &size));
    EXPECT_GT(size.cx, 0);
    // Removal by the same path still succeeds after the file was deleted.
    EXPECT_TRUE(gdi::remove_font_resource_ex(copy, gdi::FR_PRIVATE));
}

// Bytes shared for a file stand in for reading it again; bytes that are not the face, or no longer held by
// anyone, leave the file to decide. Either way the font measures alike.
TEST_F(Gdi, SharedBytesStandInForTheFile) {
    // A copy of DejaVu Sans named verdana.ttf in a folder of its own, its full bytes in memory,
    // and 4096 bytes of 0x55 that are no font.
    const auto sans = fixtures::font_file("DejaVu Sans", "Book");
    ASSERT_TRUE(sans);
    fixtures::TempDir tmp;
    fs::create_directories(tmp.path / "Fonts");
    const fs::path file = tmp.path / "Fonts" / "verdana.ttf";
    fs::copy_file(*sans, file);
    std::ifstream in(file, std::ios::binary);
    const auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::istreambuf_iterator<char>(in),
                                                                         std::istreambuf_iterator<char>());
    const auto junk = std::make_shared<const std::vector<std::uint8_t>>(4096, std::uint8_t{0x55});
    gdi::testing::set_fonts_folder(tmp.path / "Fonts");

    struct Seen {
        std::shared_ptr<const std::vector<std::uint8_t>> bytes;
        gdi::TextMetrics tm;
        int width = 0;
    };
    // A font made, used and deleted again, so that each look opens the face anew.
    auto look = [&] {
        Seen seen;
        gdi::LogFont lf;
        lf.height = -16;
        lf.face = u"Verdana";
        const gdi::Font font = gdi::create_font_indirect(lf);
        EXPECT_TRUE(font);
        const gdi::Object previous = gdi::select_object(dc_, font);
        EXPECT_TRUE(previous);
        EXPECT_EQ(face(), u"Verdana");
        if (auto source = gdi::glyph_source(font, U'A')) seen.bytes = source->bytes;
        EXPECT_TRUE(gdi::get_text_metrics(dc_, &seen.tm));
        gdi::Size size{};
        EXPECT_TRUE(gdi::get_text_extent_point32(dc_, u"Wide type", 9, &size));
        seen.width = size.cx;
        gdi::select_object(dc_, previous);
        EXPECT_TRUE(gdi::delete_object(font));
        return seen;
    };
    const Seen plain = look();
    // With nothing shared, the face comes from the file.
    EXPECT_EQ(plain.bytes, nullptr);
    EXPECT_GT(plain.width, 0);

    struct Case {
        const char* what;
        std::shared_ptr<const std::vector<std::uint8_t>> share;
        bool from_share;
    };
    // The order matters: a share, then bytes that are no font, then an ended share, then the first
    // share again. Each call replaces the previous share for the file.
    const Case cases[] = {
        {"the file's bytes", bytes, true},
        {"bytes that are no font", junk, false},
        {"a share ended", nullptr, false},
        {"the file's bytes again", bytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gdi::share_font_file(file, c.share);
        const Seen seen = look();
        EXPECT_EQ(seen.bytes != nullptr, c.from_share);
        if (c.from_share) {
            EXPECT_EQ(seen.bytes, c.share);
        }
        // Whichever source the face came from, its metrics and extents are those of the plain
        // file.
        EXPECT_EQ(seen.tm.ascent, plain.tm.ascent);
        EXPECT_EQ(seen.tm.descent, plain.tm.descent);
        EXPECT_EQ(seen.tm.ave_char_width, plain.tm.ave_char_width);
        EXPECT_EQ(seen.width, plain.width);
    }
    {
        auto copy = std::make_shared<const std::vector<std::uint8_t>>(*bytes);
        gdi::share_font_file(file, copy);
    }
    // Once the test's own pointer is gone, no font holds the copy, and the face is read from the
    // file again.
    EXPECT_EQ(look().bytes, nullptr) << "the layer's hold alone kept the bytes";
    {
        // A font still using earlier bytes keeps them; a font made after another share takes the new ones.
        gdi::share_font_file(file, bytes);
        gdi::LogFont lf;
        lf.height = -20;
        lf.face = u"Verdana";
        // Made while `bytes` is shared; it is never selected, yet its source stays `bytes` after
        // the next share, so a font keeps what was shared when it was made.
        const gdi::Font earlier = gdi::create_font_indirect(lf);
        ASSERT_TRUE(earlier);
        const auto copy = std::make_shared<const std::vector<std::uint8_t>>(*bytes);
        gdi::share_font_file(file, copy);
        EXPECT_EQ(look().bytes, copy);
        const auto source = gdi::glyph_source(earlier, U'A');
        ASSERT_TRUE(source);
        EXPECT_EQ(source->bytes, bytes);
        EXPECT_TRUE(gdi::delete_object(earlier));
    }
    // Shared bytes are all it takes: the file may be gone.
    gdi::share_font_file(file, bytes);
    // With the file deleted, the shared bytes alone still make the face.
    fs::remove(file);
    EXPECT_EQ(look().bytes, bytes);
    gdi::share_font_file(file, nullptr);
    // Puts the suite's folder back for the tests that follow.
    gdi::testing::set_fonts_folder(folder());
}

// Ascent, descent and external leading must follow the font's VDMX table where it has an entry for
// the size, and otherwise the rule worked out below.
TEST_F(Gdi, TextMetricsFollowVdmxOrTheWinRule) {
    struct Case {
        const char* file;  // linked into a folder of its own under this name
        std::u16string family;
        fs::path target;
        int px, ascent, descent, external_leading;
    };
    auto sans = fixtures::font_file("DejaVu Sans", "Book");
    auto serif = fixtures::font_file("Liberation Serif", "Regular");
    fs::path tahoma = "/usr/share/wine/fonts/tahoma.ttf";
    // Example at 16 px: 1901·16/2048 = 14.85 gives 15 and 483·16/2048 = 3.77 gives 4. At 13 px,
    // 12.07 and 3.07 give 12 and 3.
    std::vector<Case> cases = {
        // usWinAscent 1901, usWinDescent 483 at 2048 units per em, rounded half up.
        {"a.ttf", u"DejaVu Sans", *sans, 16, 15, 4, 0},
        {"a.ttf", u"DejaVu Sans", *sans, 13, 12, 3, 0},
    };
    // At 16 px, 87 units come to 0.68 px, which rounds to 1.
    if (serif) cases.push_back({"b.ttf", u"Liberation Serif", *serif, 16, 14, 3, 1});  // line gap 87 units
    // Tahoma's VDMX says 17/-4 at 16 pixels where the win rule would give 16/3; 13 pixels agree.
    if (fs::exists(tahoma)) {
        cases.push_back({"c.ttf", u"Tahoma", tahoma, 16, 17, 4, 0});
        cases.push_back({"c.ttf", u"Tahoma", tahoma, 13, 13, 3, 0});
    }
    fixtures::TempDir tmp;
    fs::create_directories(tmp.path / "Fonts");
    for (const Case& c : cases) {
        std::error_code ec;
        // Cases that share a file name link once; the error code lets the second link attempt fail
        // quietly.
        fs::create_symlink(c.target, tmp.path / "Fonts" / c.file, ec);
    }
    gdi::testing::set_fonts_folder(tmp.path / "Fonts");
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.family) + " " + std::to_string(c.px));
        use(c.family, c.px);
        ASSERT_EQ(face(), c.family);
        gdi::TextMetrics tm;
        ASSERT_TRUE(gdi::get_text_metrics(dc_, &tm));
        EXPECT_EQ(tm.ascent, c.ascent);
        EXPECT_EQ(tm.descent, c.descent);
        // The cell height is always ascent plus descent.
        EXPECT_EQ(tm.height, c.ascent + c.descent);
        EXPECT_EQ(tm.external_leading, c.external_leading);
    }
    gdi::testing::set_fonts_folder(folder());
}

// Each dx entry must be the running sum of FreeType's hinted advances, and each single width one
// advance. The total extent must be that sum. Asked with a limit of 0 pixels, no unit fits.
TEST_F(Gdi, ExtentsAreCumulativeHintedAdvances) {
    struct Case {
        std::u16string face;
        const char* family;  // the file FreeType is asked about
        const char* style;
        int px;
        std::u16string text;
    };
    const Case cases[] = {
        {u"Verdana", "DejaVu Sans", "Book", 16, u"Hello, World"},
        {u"Verdana", "DejaVu Sans", "Book", 11, u"fi ffl AVAWAY ij"},
        {u"Verdana", "DejaVu Sans", "Book", 37, u"Quorvin"},
        {u"Liberation Serif", "Liberation Serif", "Regular", 13, u"Times-like text, 0123456789"},
        {u"P052", "P052", "Roman", 18, u"CFF outlines: Palatino"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text) + " at " + std::to_string(c.px));
        auto file = fixtures::font_file(c.family, c.style);
        if (!file) continue;  // the Debian substitutes are optional here; DejaVu is not
        use(c.face, c.px);
        ASSERT_EQ(face(), c.face);
        auto adv = freetype_advances(*file, c.px, c.text);
        int n = static_cast<int>(c.text.size());
        std::vector<int> dx(c.text.size());
        int fit = -1;
        gdi::Size size;
        // Arguments: the text, its unit count, the pixel limit, the fit count, the per-unit
        // extents and the total size.
        ASSERT_TRUE(gdi::get_text_extent_ex_point(dc_, c.text.data(), n, 0, &fit, dx.data(), &size));
        int sum = 0;
        for (std::size_t i = 0; i < adv.size(); ++i) {
            sum += adv[i];
            EXPECT_EQ(dx[i], sum) << "unit " << i;
            std::int32_t w = 0;
            ASSERT_TRUE(gdi::get_char_width32(dc_, c.text[i], c.text[i], &w));
            EXPECT_EQ(w, adv[i]) << "unit " << i;
        }
        EXPECT_EQ(size.cx, sum);
        EXPECT_EQ(fit, 0);  // nothing fits in 0 pixels
        gdi::Size whole;
        ASSERT_TRUE(gdi::get_text_extent_point32(dc_, c.text.data(), n, &whole));
        EXPECT_EQ(whole.cx, sum);
    }
}

// For "a😀b", 4 units: dx is a, a+e, a+e, a+e+b. With the limit at dx[2], three units fit and 'b'
// does not.
TEST_F(Gdi, ExtentEdgeCases) {
    use(u"Verdana", 16);
    // A character outside the BMP: both of its units carry the extent after it.
    std::u16string pair = u"a\U0001F600b";
    std::vector<int> dx(pair.size());
    ASSERT_TRUE(gdi::get_text_extent_ex_point(dc_, pair.data(), 4, 0, nullptr, dx.data(), nullptr));
    EXPECT_GT(dx[1], dx[0]);
    EXPECT_EQ(dx[1], dx[2]);
    EXPECT_GT(dx[3], dx[2]);
    // Empty text fails; how much fits is counted.
    EXPECT_FALSE(gdi::get_text_extent_ex_point(dc_, pair.data(), 0, 0, nullptr, dx.data(), nullptr));
    int fit = -1;
    ASSERT_TRUE(gdi::get_text_extent_ex_point(dc_, pair.data(), 4, dx[2], &fit, nullptr, nullptr));
    EXPECT_EQ(fit, 3);
}

// Hebrew, Arabic and mixed text are measured in logical order: extents never decrease, the first
// is positive, and the last equals the total width.
TEST_F(Gdi, RightToLeftAndJoiningTextIsShaped) {
    use(u"Verdana", 16);
    struct Case {
        const char* what;
        std::u16string text;
    };
    const Case cases[] = {{"Hebrew", u"שלום עולם"}, {"Arabic", u"سلام"}, {"mixed", u"ab שלום cd"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int n = static_cast<int>(c.text.size());
        std::vector<int> dx(c.text.size());
        gdi::Size size;
        ASSERT_TRUE(gdi::get_text_extent_ex_point(dc_, c.text.data(), n, 0, nullptr, dx.data(), &size));
        EXPECT_TRUE(std::is_sorted(dx.begin(), dx.end()));
        EXPECT_GT(dx.front(), 0);
        EXPECT_EQ(dx.back(), size.cx);
    }
    // Joined Arabic letters are narrower together than the sum of their isolated forms.
    std::u16string word = u"سلام";
    gdi::Size joined;
    ASSERT_TRUE(gdi::get_text_extent_point32(dc_, word.data(), 4, &joined));
    int isolated = 0;
    for (char16_t c : word) {
        gdi::Size one;
        // Passes one unit, so each letter is measured in its isolated form.
        ASSERT_TRUE(gdi::get_text_extent_point32(dc_, &c, 1, &one));
        isolated += one.cx;
    }
    // Only a difference is checked: shaping changed the width of the joined word.
    EXPECT_NE(joined.cx, isolated);
}

// The flag marks a missing character with MISSING_GLYPH. Both units of a surrogate pair are
// marked, so 3 characters fill 4 entries. Without the flag, a missing character gets glyph 0.
TEST_F(Gdi, GlyphIndicesMarkMissingGlyphs) {
    use(u"Verdana", 16);
    std::u16string text = u"A\uE123\U0001F600";  // a private-use character DejaVu lacks, a surrogate pair
    std::uint16_t idx[4] = {};
    ASSERT_EQ(gdi::get_glyph_indices(dc_, text.data(), 4, idx, gdi::GGI_MARK_NONEXISTING_GLYPHS), 4u);
    EXPECT_NE(idx[0], gdi::MISSING_GLYPH);
    EXPECT_NE(idx[0], 0);
    EXPECT_EQ(idx[1], gdi::MISSING_GLYPH);
    EXPECT_EQ(idx[2], gdi::MISSING_GLYPH);
    EXPECT_EQ(idx[3], gdi::MISSING_GLYPH);
    ASSERT_EQ(gdi::get_glyph_indices(dc_, text.data(), 2, idx, 0), 2u);
    EXPECT_EQ(idx[1], 0);  // without the flag: the default glyph
}

// Every character of the first plane, in an order that makes each slot of the font's glyph cache serve
// many characters in turn, asked twice: each answer is FreeType's own for the file, whether the cache
// held it or not.
TEST_F(Gdi, GlyphIndicesThroughTheCacheAreFreeTypes) {
    // Every BMP code point except surrogates, 63487 units. The fixed seed gives the same shuffled
    // order on every run, and the second round meets a warm cache.
    use(u"Verdana", 16);
    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, (folder() / "verdana.ttf").c_str(), 0, &face), 0);
    std::u16string text;
    for (char32_t c = 1; c <= 0xFFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF) text.push_back(static_cast<char16_t>(c));
    std::shuffle(text.begin(), text.end(), std::mt19937(3));
    const int n = static_cast<int>(text.size());
    int found = 0;
    for (int round = 0; round < 2; ++round) {
        std::vector<std::uint16_t> idx(text.size());
        ASSERT_EQ(gdi::get_glyph_indices(dc_, text.data(), n, idx.data(), 0), static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < text.size(); ++i) {
            const FT_UInt expected = FT_Get_Char_Index(face, text[i]);
            ASSERT_EQ(idx[i], expected) << "U+" << std::hex << static_cast<unsigned>(text[i]) << " round " << round;
            found += expected != 0;
        }
    }
    // Counted over both rounds, so more than 3000 mapped characters per round.
    EXPECT_GT(found, 2 * 3000);  // the face holds thousands of them
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

// The check mark in P052 text must advance as it does in DejaVu Sans, while 'a' keeps P052's own
// width.
TEST_F(Gdi, MissingCharactersAreMeasuredInAFallbackFace) {
    // P052 has no check mark; the first folder font that has one (DejaVu Sans) supplies it.
    if (!fixtures::font_file("P052", "Roman")) GTEST_SKIP() << "fonts-urw-base35 not installed";
    const std::u16string mark = u"\u2713";
    use(u"DejaVu Sans", 20);
    gdi::Size in_sans;
    ASSERT_TRUE(gdi::get_text_extent_point32(dc_, mark.data(), 1, &in_sans));
    use(u"P052", 20, 400, false, 0x10);
    std::uint16_t idx = 0;
    ASSERT_EQ(gdi::get_glyph_indices(dc_, mark.data(), 1, &idx, gdi::GGI_MARK_NONEXISTING_GLYPHS), 1u);
    ASSERT_EQ(idx, gdi::MISSING_GLYPH);
    std::u16string text = u"a\u2713b";
    std::vector<int> dx(3);
    ASSERT_TRUE(gdi::get_text_extent_ex_point(dc_, text.data(), 3, 0, nullptr, dx.data(), nullptr));
    EXPECT_EQ(dx[1] - dx[0], in_sans.cx);
    std::int32_t a = 0;
    ASSERT_TRUE(gdi::get_char_width32(dc_, 'a', 'a', &a));
    EXPECT_EQ(dx[0], a);  // the P052 letters keep their own widths
}

// The three parts of an ABC width add up to the advance. An italic 'f' reaches past its advance
// and has a negative c; an upright 'o' does not.
TEST_F(Gdi, AbcWidthsShowOverhangs) {
    struct Case {
        bool italic;
        char16_t ch;
        bool negative_c;
    };
    const Case cases[] = {{true, u'f', true}, {false, u'o', false}};
    for (const Case& c : cases) {
        use(u"Verdana", 32, 400, c.italic);
        gdi::Abc abc;
        ASSERT_TRUE(gdi::get_char_abc_widths(dc_, c.ch, c.ch, &abc));
        std::int32_t w = 0;
        ASSERT_TRUE(gdi::get_char_width32(dc_, c.ch, c.ch, &w));
        // The cast keeps the sum in signed arithmetic.
        EXPECT_EQ(abc.a + static_cast<std::int32_t>(abc.b) + abc.c, w) << char(c.ch);
        EXPECT_EQ(abc.c < 0, c.negative_c) << char(c.ch) << " c=" << abc.c;
    }
}

// Draws text in a fresh 32-bit DIB filled with `background` and returns its pixels.
struct Drawn {
    // Pixels are 0x00RRGGBB, row by row from the top, width·height of them.
    int width, height, baseline;
    std::vector<std::uint32_t> pixels;
};

// The negative height asks for a top-down DIB of 32 bits per pixel. The text is drawn at x 4 and y
// baseline. The pixels are copied before the bitmap is unselected and deleted, since they belong
// to it. On failure, an empty pixel vector is returned.
Drawn draw(gdi::Dc dc, const std::u16string& text, std::uint32_t colorref, std::uint32_t background, int width = 48,
           int height = 32, int baseline = 24) {
    gdi::BitmapInfo bi{width, -height, 32};
    std::uint32_t* bits = nullptr;
    gdi::Bitmap bm = gdi::create_dib_section(dc, bi, &bits);
    EXPECT_TRUE(bm);
    EXPECT_NE(bits, nullptr);
    Drawn d{width, height, baseline, {}};
    if (!bm || bits == nullptr) return d;
    gdi::Object old = gdi::select_object(dc, bm);
    std::fill(bits, bits + width * height, background);
    // Flushes before drawing, since the background was written straight into the bits.
    EXPECT_TRUE(gdi::gdi_flush());
    gdi::set_text_color(dc, colorref);
    EXPECT_TRUE(gdi::ext_text_out(dc, 4, baseline, 0, nullptr, text.data(), static_cast<std::uint32_t>(text.size()),
                                  nullptr));
    d.pixels.assign(bits, bits + width * height);
    gdi::select_object(dc, old);
    EXPECT_TRUE(gdi::delete_object(bm));
    return d;
}

// ClearType must leave coloured fringes, standard smoothing only partial greys, and smoothing off
// only fully on or off pixels.
TEST_F(Gdi, DrawsInTheSmoothingMode) {
    gdi::set_bk_mode(dc_, gdi::TRANSPARENT);
    gdi::set_text_align(dc_, gdi::TA_BASELINE);
    use(u"Verdana", 16);
    enum Check { Fringes, Grey, Bilevel };
    struct Case {
        const char* name;
        gdi::FontSmoothing smoothing;
        Check check;
    };
    const Case cases[] = {
        {"cleartype", {true, true, gdi::FE_FONTSMOOTHINGCLEARTYPE}, Fringes},
        {"standard", {true, true, gdi::FE_FONTSMOOTHINGSTANDARD}, Grey},
        {"off", {true, false, gdi::FE_FONTSMOOTHINGSTANDARD}, Bilevel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gdi::testing::set_smoothing(c.smoothing);
        Drawn d = draw(dc_, u"A", 0x000000, 0xFFFFFF);
        // Setting QR_DIB_PNG_DIR also writes each result out as a PNG for inspection.
        if (auto out = std::getenv("QR_DIB_PNG_DIR"))
            fixtures::write_dib_png(fs::path(out) / (std::string("A-") + c.name + ".png"), d.pixels.data(), d.width,
                                    d.height);
        int ink = 0, coloured = 0, partial = 0, below = 0;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                std::uint32_t p = d.pixels[y * d.width + x];
                int r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
                // White is the untouched background; every other pixel counts as ink.
                if (p == 0xFFFFFF) continue;
                ++ink;
                if (y >= d.baseline) ++below;
                if (r != g || g != b) ++coloured;
                if (r != 0 && r != 255) ++partial;
            }
        EXPECT_GT(ink, 10);
        EXPECT_EQ(below, 0);  // "A" stands on the baseline
        EXPECT_EQ(coloured > 0, c.check == Fringes);
        EXPECT_EQ(partial > 0, c.check != Bilevel);
    }
}

// For y = 20: top alignment puts the baseline at 20 + ascent, and bottom at 20 − descent. In
// opaque mode the whole cell, x 4 to 4 + cx and from baseline − ascent to baseline + descent, is
// painted, so no grey may stay inside it.
TEST_F(Gdi, AlignmentPlacesTheBaselineAndOpaqueModeFillsTheCell) {
    use(u"Verdana", 16);
    gdi::TextMetrics tm;
    ASSERT_TRUE(gdi::get_text_metrics(dc_, &tm));
    gdi::Size size;
    ASSERT_TRUE(gdi::get_text_extent_point32(dc_, u"A", 1, &size));
    const std::uint32_t grey = 0x808080;
    struct Case {
        const char* what;
        std::uint32_t align;
        int mode;
        int baseline;  // where the baseline must land for y = 20
    };
    const Case cases[] = {
        {"top", gdi::TA_TOP, gdi::TRANSPARENT, 20 + tm.ascent},
        {"baseline", gdi::TA_BASELINE, gdi::TRANSPARENT, 20},
        {"bottom", gdi::TA_BOTTOM, gdi::TRANSPARENT, 20 - tm.descent},
        {"baseline, opaque", gdi::TA_BASELINE, gdi::OPAQUE, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gdi::set_text_align(dc_, c.align);
        gdi::set_bk_mode(dc_, c.mode);
        Drawn d = draw(dc_, u"A", 0x000000, grey, 48, 48, 20);
        int lowest_ink = -1;
        for (int y = 0; y < d.height; ++y)
            for (int x = 0; x < d.width; ++x) {
                std::uint32_t p = d.pixels[y * d.width + x];
                bool in_cell = x >= 4 && x < 4 + size.cx && y >= c.baseline - tm.ascent && y < c.baseline + tm.descent;
                if (!in_cell) {
                    // White may appear only inside the cell, which is where the opaque fill goes.
                    EXPECT_NE(p, 0xFFFFFFu) << x << "," << y;  // filled nowhere else (ink may overhang)
                }
                if (p != grey && p != 0xFFFFFF) lowest_ink = std::max(lowest_ink, y);
                if (c.mode == gdi::OPAQUE && in_cell && p == grey) {
                    ADD_FAILURE() << "cell not filled at " << x << "," << y;
                    // Stops at the first unfilled pixel so one fault does not report the whole
                    // cell.
                    return;
                }
            }
        // The lowest inked row is just above the baseline.
        EXPECT_EQ(lowest_ink, c.baseline - 1);  // "A" stands on the baseline
    }
}

TEST_F(Gdi, TextBlendsOverTheBackgroundInItsColour) {
    gdi::set_bk_mode(dc_, gdi::TRANSPARENT);
    gdi::set_text_align(dc_, gdi::TA_BASELINE);
    gdi::testing::set_smoothing(gdi::FontSmoothing{true, true, gdi::FE_FONTSMOOTHINGCLEARTYPE});
    use(u"Verdana", 20, 700);
    const std::uint32_t background = 0x336699;
    // A COLORREF orders its bytes 0x00BBGGRR, so 0x0000FF is red; in the DIB it must read
    // 0xFF0000.
    Drawn d = draw(dc_, u"Hi", 0x0000FF /* COLORREF red */, background, 64, 40, 30);
    if (auto out = std::getenv("QR_DIB_PNG_DIR"))
        fixtures::write_dib_png(fs::path(out) / "Hi-red-on-blue.png", d.pixels.data(), d.width, d.height);
    int reddest = 0;
    for (int y = 0; y < d.height; ++y)
        for (int x = 0; x < d.width; ++x) {
            std::uint32_t p = d.pixels[y * d.width + x];
            // Left of x 3 and outside rows 5 to 30 nothing may change; the baseline is at 30.
            if (x < 3 || y < 5 || y >= 31) {
                EXPECT_EQ(p, background) << x << "," << y;  // untouched
            }
            // Among pixels with no green and no blue, the strongest red must reach 255.
            if ((p & 0xFF) == 0 && (p >> 8 & 0xFF) == 0) reddest = std::max<int>(reddest, p >> 16 & 0xFF);
        }
    EXPECT_EQ(reddest, 255);  // full coverage gives the text colour itself, in 0x00RRGGBB order
}

TEST_F(Gdi, ObjectsAndHandles) {
    gdi::LogFont lf;
    lf.height = -16;
    lf.face = u"Verdana";
    gdi::Font f = gdi::create_font_indirect(lf);
    ASSERT_TRUE(f);
    gdi::Object stock = gdi::select_object(dc_, f);
    ASSERT_TRUE(stock);
    // Deleting a font still selected fails, and so does deleting the stock object the first select
    // handed back.
    EXPECT_FALSE(gdi::delete_object(f));      // still selected
    EXPECT_FALSE(gdi::delete_object(stock));  // stock objects stay
    EXPECT_EQ(gdi::select_object(dc_, stock), f);
    EXPECT_TRUE(gdi::delete_object(f));
    // A handle already deleted can be neither deleted again nor selected.
    EXPECT_FALSE(gdi::delete_object(f));  // stale
    EXPECT_FALSE(gdi::select_object(dc_, f));
    // A new DC starts opaque, top-aligned, with text colour 0; each setter returns the old value.
    EXPECT_EQ(gdi::set_bk_mode(dc_, gdi::TRANSPARENT), gdi::OPAQUE);
    EXPECT_EQ(gdi::set_text_align(dc_, gdi::TA_BASELINE), gdi::TA_TOP);
    EXPECT_EQ(gdi::set_text_color(dc_, 0x123456), 0u);
    gdi::Dc gone = gdi::create_compatible_dc();
    ASSERT_TRUE(gdi::delete_dc(gone));
    EXPECT_FALSE(gdi::delete_dc(gone));
    // On a deleted DC the setters give their error values: 0, GDI_ERROR and CLR_INVALID.
    EXPECT_EQ(gdi::set_bk_mode(gone, gdi::TRANSPARENT), 0);
    EXPECT_EQ(gdi::set_text_align(gone, 0), gdi::GDI_ERROR);
    EXPECT_EQ(gdi::set_text_color(gone, 0), gdi::CLR_INVALID);
    // bits starts at a bogus non-null value, so the check below shows that a refused request
    // writes nullptr.
    std::uint32_t* bits = reinterpret_cast<std::uint32_t*>(1);
    EXPECT_FALSE(gdi::create_dib_section(dc_, gdi::BitmapInfo{8, -8, 24}, &bits));
    EXPECT_EQ(bits, nullptr);
    // 24 bits per pixel are refused, and so is a 100000 by 100000 bitmap.
    EXPECT_FALSE(gdi::create_dib_section(dc_, gdi::BitmapInfo{100000, -100000, 32}, &bits));
}

// The first measurement, on this thread, sets the expected extents and pixels. Four threads then
// repeat it 20 times each and must match exactly.
TEST_F(Gdi, CallsFromSeveralThreadsAgree) {
    // Each thread has its own DC and fonts, as the reader's states do; the layer's tables and FreeType are shared.
    const std::u16string text = u"Quorvin שלום";
    auto measure = [&](std::vector<int>* dx, std::vector<std::uint32_t>* pixels) {
        gdi::Dc dc = gdi::create_compatible_dc();
        gdi::Font f = gdi::create_font_indirect(gdi::LogFont{-14, 400, 0, 0x40, u"Verdana"});
        gdi::Object old = gdi::select_object(dc, f);
        gdi::set_bk_mode(dc, gdi::TRANSPARENT);
        gdi::set_text_align(dc, gdi::TA_BASELINE);
        for (int round = 0; round < 20; ++round) {
            dx->assign(text.size(), 0);
            gdi::get_text_extent_ex_point(dc, text.data(), static_cast<int>(text.size()), 0, nullptr, dx->data(),
                                          nullptr);
            *pixels = draw(dc, text, 0x000000, 0xFFFFFF, 128, 24, 18).pixels;
        }
        gdi::select_object(dc, old);
        gdi::delete_object(f);
        gdi::delete_dc(dc);
    };
    std::vector<int> want_dx;
    std::vector<std::uint32_t> want_pixels;
    measure(&want_dx, &want_pixels);
    ASSERT_GT(want_dx.back(), 0);
    constexpr int kThreads = 4;
    std::vector<std::vector<int>> dx(kThreads);
    std::vector<std::vector<std::uint32_t>> pixels(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(measure, &dx[i], &pixels[i]);
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(dx[i], want_dx) << i;
        // EXPECT_TRUE on == keeps a mismatch from printing the whole pixel vectors.
        EXPECT_TRUE(pixels[i] == want_pixels) << i;
    }
}

// Antialiasing off turns smoothing off. When on, an RGB, BGR or VRGB subpixel order, an unknown
// one or none stated gives ClearType; only FC_RGBA_NONE gives standard smoothing. With nothing
// stated at all, smoothing is on, as ClearType.
TEST(GdiSmoothing, FromFontconfigFacts) {
    struct Case {
        std::optional<bool> antialias;
        std::optional<int> rgba;
        bool on;
        std::uint32_t type;
    };
    const Case cases[] = {
        {false, FC_RGBA_RGB, false, gdi::FE_FONTSMOOTHINGSTANDARD},
        {true, FC_RGBA_RGB, true, gdi::FE_FONTSMOOTHINGCLEARTYPE},
        {true, FC_RGBA_BGR, true, gdi::FE_FONTSMOOTHINGCLEARTYPE},
        {true, FC_RGBA_VRGB, true, gdi::FE_FONTSMOOTHINGCLEARTYPE},
        {true, FC_RGBA_NONE, true, gdi::FE_FONTSMOOTHINGSTANDARD},
        {true, FC_RGBA_UNKNOWN, true, gdi::FE_FONTSMOOTHINGCLEARTYPE},
        {std::nullopt, std::nullopt, true, gdi::FE_FONTSMOOTHINGCLEARTYPE},  // nothing stated
    };
    for (const Case& c : cases) {
        gdi::FontSmoothing s = gdi::testing::smoothing_from(c.antialias, c.rgba);
        EXPECT_TRUE(s.ok);
        EXPECT_EQ(s.on, c.on) << c.rgba.value_or(-1);
        if (c.on) {
            EXPECT_EQ(s.type, c.type) << c.rgba.value_or(-1);
        }
    }
    // The system query must succeed on the machine running the tests.
    EXPECT_TRUE(gdi::system_parameters_info_font_smoothing().ok);
}

TEST_F(Gdi, FailureSeams) {
    use(u"Verdana", 16);
    // A second font, so SelectObject has something to swap in; it goes in made_ so TearDown
    // deletes it.
    gdi::Font spare = gdi::create_font_indirect(gdi::LogFont{-16, 400, 0, 0x20, u"Verdana"});
    made_.push_back(spare);
    const std::u16string text = u"A";
    using C = gdi::testing::Call;
    struct Case {
        C call;
        std::function<bool()> works;  // true when the call succeeded
    };
    const Case cases[] = {
        {C::CreateCompatibleDc,
         [] {
             gdi::Dc dc = gdi::create_compatible_dc();
             if (dc) gdi::delete_dc(dc);
             return bool(dc);
         }},
        {C::AddFontResourceEx, [] { return gdi::add_font_resource_ex("/usr/share/wine/fonts/tahoma.ttf", 0x10) > 0; }},
        {C::CreateFontIndirect, [] { return bool(gdi::create_font_indirect(gdi::LogFont{-16, 0, 0, 0, u"x"})); }},
        {C::SelectObject, [&] { return bool(gdi::select_object(dc_, spare)); }},
        {C::GetTextFace, [&] { char16_t b[32]; return gdi::get_text_face(dc_, 32, b) > 0; }},
        {C::GetTextMetrics, [&] { gdi::TextMetrics tm; return gdi::get_text_metrics(dc_, &tm); }},
        {C::GetGlyphIndices,
         [&] { std::uint16_t g; return gdi::get_glyph_indices(dc_, text.data(), 1, &g, 1) != gdi::GDI_ERROR; }},
        {C::GetCharWidth32, [&] { std::int32_t w; return gdi::get_char_width32(dc_, 'A', 'A', &w); }},
        {C::GetCharAbcWidths, [&] { gdi::Abc a; return gdi::get_char_abc_widths(dc_, 'A', 'A', &a); }},
        {C::GetTextExtentPoint32, [&] { gdi::Size s; return gdi::get_text_extent_point32(dc_, text.data(), 1, &s); }},
        {C::GetTextExtentExPoint,
         [&] { int dx; return gdi::get_text_extent_ex_point(dc_, text.data(), 1, 0, nullptr, &dx, nullptr); }},
        {C::CreateDibSection,
         [&] {
             std::uint32_t* bits;
             gdi::Bitmap b = gdi::create_dib_section(dc_, gdi::BitmapInfo{4, -4, 32}, &bits);
             if (b) gdi::delete_object(b);
             return bool(b);
         }},
        {C::ExtTextOut, [&] { return gdi::ext_text_out(dc_, 0, 0, 0, nullptr, text.data(), 1, nullptr); }},
        {C::SystemParametersInfo, [] { return gdi::system_parameters_info_font_smoothing().ok; }},
    };
    bool have_tahoma = fs::exists("/usr/share/wine/fonts/tahoma.ttf");
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.call));
        // Without Tahoma the add cannot succeed anyway, so only its failures are checked.
        bool real = c.call != C::AddFontResourceEx || have_tahoma;
        {
            // The seam lets the first call through and fails each later one while it lives. Once
            // it is gone, the call works again.
            gdi::testing::FailCall fail(c.call, 1);
            if (real) {
                EXPECT_TRUE(c.works());  // the first call passes
            }
            EXPECT_FALSE(c.works());
            EXPECT_FALSE(c.works());
        }
        if (real) {
            EXPECT_TRUE(c.works());  // and all is well again afterwards
        }
        // Puts the font from use() back after the SelectObject case left the spare selected.
        if (c.call == C::SelectObject) gdi::select_object(dc_, made_.front());
        if (c.call == C::AddFontResourceEx && have_tahoma) {
            gdi::remove_font_resource_ex("/usr/share/wine/fonts/tahoma.ttf", 0x10);
            // With Tahoma, the add succeeded twice, before and after the failing calls, so two
            // removals bring its count back to zero.
            gdi::remove_font_resource_ex("/usr/share/wine/fonts/tahoma.ttf", 0x10);
        }
    }
}

}  // namespace

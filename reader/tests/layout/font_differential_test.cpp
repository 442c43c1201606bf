// The font reader against two others over every TrueType/OpenType file of the machine: FreeType for
// the file check and the metrics tables, fontTools for the VDMX heights.
#include "layout/font_file.h"

#include "support/release_fontconfig.h"
#include "support/temp_dir.h"
#include "sys/sys.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every sfnt file fontconfig lists, and the build's own fonts folder (its Tahoma is not indexed).
std::vector<std::string> sfnt_files() {
    // A set keeps the paths sorted and unique, so a font reached both through fontconfig and
    // through the share folder is checked only once.
    std::set<std::string> files;
    if (FcInit() == FcTrue) {
        FcPattern* p = FcPatternCreate();
        FcObjectSet* os = FcObjectSetBuild(FC_FILE, nullptr);
        // An empty pattern matches every font. Only the file name is asked for, because only the
        // path is needed.
        FcFontSet* set = FcFontList(nullptr, p, os);
        for (int i = 0; set != nullptr && i < set->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
            std::string f(reinterpret_cast<char*>(file));
            // Only these three extensions count as sfnt files; fonts in other formats are passed
            // over.
            if (f.ends_with(".ttf") || f.ends_with(".otf") || f.ends_with(".ttc")) files.insert(f);
        }
        if (set != nullptr) FcFontSetDestroy(set);
        FcObjectSetDestroy(os);
        FcPatternDestroy(p);
    }
    std::error_code ec;
    // The error_code overloads end the loop quietly when the folder is absent or cannot be read.
    // Every entry found there is taken, with no extension filter.
    for (fs::directory_iterator it(fs::path(QR_SHARE_DIR) / "Fonts", ec), end; !ec && it != end; it.increment(ec))
        files.insert(it->path().string());
    return {files.begin(), files.end()};
}

// Owns one FreeType library for the test's span. If initialisation fails, lib stays null, which
// the test asserts on before using it.
struct FreeType {
    FT_Library lib = nullptr;
    FreeType() { FT_Init_FreeType(&lib); }
    ~FreeType() { FT_Done_FreeType(lib); }
};

// With a null buffer, FT_Load_Sfnt_Table only reports the table's length, so a result of 0 means
// the table is present in the face.
bool has_table(FT_Face face, FT_ULong tag) {
    FT_ULong length = 0;
    return FT_Load_Sfnt_Table(face, tag, 0, nullptr, &length) == 0;
}

TEST(FontFileDifferential, CheckAndTablesAgreeWithFreeType) {
    FreeType ft;
    ASSERT_NE(ft.lib, nullptr);
    const auto files = sfnt_files();
    if (files.empty()) GTEST_SKIP() << "no font installed";
    int valid = 0;
    for (const auto& path : files) {
        // Files over 256 MiB, and files that cannot be read, are skipped rather than counted.
        auto read = sys::read_file(path, std::uint64_t{256} << 20);
        if (!read.ok()) continue;
        const auto font = layout::check_font_file(read.bytes);

        FT_Face face = nullptr;
        // Face index 0 is the first font of a collection, which is also the font check_font_file
        // reads.
        const bool opened = FT_New_Memory_Face(ft.lib, read.bytes.data(), static_cast<FT_Long>(read.bytes.size()),
                                               0, &face) == 0;
        // FreeType's verdict: the face opens and holds cmap, head, hhea, hmtx and maxp, plus glyf
        // or CFF. The file check must agree with this on every file.
        const bool ft_valid = opened && has_table(face, TTAG_cmap) && has_table(face, TTAG_head) &&
                              has_table(face, TTAG_hhea) && has_table(face, TTAG_hmtx) && has_table(face, TTAG_maxp) &&
                              (has_table(face, TTAG_glyf) || has_table(face, TTAG_CFF));
        EXPECT_EQ(font.has_value(), ft_valid) << path;
        if (font && opened) {
            ++valid;
            auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
            auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
            auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            const auto ours = layout::read_face_tables(read.bytes, *font);
            // Table reading must succeed exactly when FreeType finds head, hhea and OS/2 in the
            // face.
            EXPECT_EQ(ours.has_value(), head && hhea && os2) << path;
            if (ours && head && hhea && os2) {
                // Fields are listed in the order of FaceTables, so the comparison is field by
                // field against FreeType's parsed values.
                const layout::FaceTables theirs{head->Units_Per_EM, hhea->Ascender,      hhea->Descender,
                                                hhea->Line_Gap,     os2->fsSelection,    os2->sTypoAscender,
                                                os2->sTypoDescender, os2->sTypoLineGap, os2->usWinAscent,
                                                os2->usWinDescent};
                EXPECT_EQ(*ours, theirs) << path;
            }
        }
        // The face is released on every path, including when our check refused the file.
        if (face) FT_Done_Face(face);
    }
    // At least one file must pass, so the comparison is never run over nothing.
    EXPECT_GT(valid, 0);
    RecordProperty("fonts", static_cast<int>(files.size()));
}

// fontTools' reading of the first VDMX ratio group that fits square pixels: one line per file,
// its index in the list, then height,y max,y min of each record kept, or "none".
constexpr const char* VDMX_SCRIPT = R"(import sys
from fontTools.ttLib import TTFont
paths = open(sys.argv[1], encoding='utf-8').read().split('\n')
for i, p in enumerate(paths):
    if not p:
        continue
    try:
        v = TTFont(p, fontNumber=0, lazy=True)['VDMX']
        fit = next((r for r in v.ratRanges
                    if r['xRatio'] == 0 or r['yStartRatio'] <= r['xRatio'] <= r['yEndRatio']), None)
        if fit is None:
            print(i, 'none')
        else:
            group = v.groups[fit['groupIndex']]
            print(i, ' '.join('%d,%d,%d' % (h, y[0], y[1]) for h, y in group.items() if y[0] > y[1]))
    except Exception as e:
        print(i, 'error', type(e).__name__)
)";

// Debian's interpreter, the one python3-fonttools installs into.
constexpr const char* PYTHON = "/usr/bin/python3";

TEST(FontFileDifferential, VdmxAgreesWithFontTools) {
    if (std::system((std::string(PYTHON) + " -c 'import fontTools' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3-fonttools not installed (scripts/setup)";
    std::vector<std::string> paths;
    std::vector<std::optional<std::vector<layout::VdmxRecord>>> ours;
    // Only files that pass the check and hold a VDMX table of at least 6 bytes are kept. paths and
    // ours grow together, so index i names the same font in both.
    for (const auto& path : sfnt_files()) {
        auto read = sys::read_file(path, std::uint64_t{256} << 20);
        if (!read.ok()) continue;
        auto font = layout::check_font_file(read.bytes);
        if (!font) continue;
        auto table = layout::find_font_table(read.bytes, *font, "VDMX", 6);
        if (!table) continue;
        paths.push_back(path);
        ours.push_back(layout::vdmx_heights(*table));
    }
    if (paths.empty()) GTEST_SKIP() << "no font with a VDMX table (Wine's Tahoma has one: scripts/setup)";

    fixtures::TempDir dir("qr-vdmx");
    const fs::path script = dir.path / "vdmx.py", list = dir.path / "fonts.txt";
    std::ofstream(script) << VDMX_SCRIPT;
    {
        std::ofstream out(list);
        for (const auto& p : paths) out << p << '\n';
    }
    // Only the two temporary paths reach the command; the font paths travel in the file.
    const std::string command = std::string(PYTHON) + " " + script.string() + " " + list.string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) output.append(buf, n);
    // A non-zero exit from the script fails the test and shows whatever it printed.
    ASSERT_EQ(::pclose(pipe), 0) << output;

    std::istringstream lines(output);
    std::size_t compared = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::size_t index = 0;
        fields >> index;
        ASSERT_LT(index, paths.size()) << line;
        std::string word;
        // The value starts as an empty vector, so a line carrying only the index means a fitting
        // group with no records kept.
        std::optional<std::vector<layout::VdmxRecord>> theirs = std::vector<layout::VdmxRecord>{};
        while (fields >> word) {
            // Both "none" and "error" must match a reader result of no heights at all.
            if (word == "none" || word == "error") {
                theirs.reset();
                break;
            }
            layout::VdmxRecord r;
            int h = 0, hi = 0, lo = 0;
            // Each word must hold exactly three integers: the height, then y max, then y min.
            ASSERT_EQ(std::sscanf(word.c_str(), "%d,%d,%d", &h, &hi, &lo), 3) << line;
            r.height = static_cast<std::uint16_t>(h);
            r.y_max = static_cast<std::int16_t>(hi);
            r.y_min = static_cast<std::int16_t>(lo);
            theirs->push_back(r);
        }
        EXPECT_EQ(ours[index], theirs) << paths[index];
        ++compared;
    }
    // The script must print one line for each kept path, so that no font goes unchecked.
    EXPECT_EQ(compared, paths.size());
    RecordProperty("fonts_with_vdmx", static_cast<int>(compared));
}

}  // namespace

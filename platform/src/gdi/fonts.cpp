// The font side of the GDI layer: FreeType, the table of installed and private faces, and the font mapper.

#include "gdi/internal.h"
#include "sys/sys.h"
#include "sys/utf8.h"
#include "sys/windows_dir.h"

#include FT_OUTLINE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H
#include FT_LCD_FILTER_H

#include <fontconfig/fontconfig.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <system_error>
#include <unordered_map>

namespace gdi {

namespace fs = std::filesystem;

// Closes the FreeType face only when one was opened; OpenFace objects are shared, so this runs
// when the last holder lets go.
OpenFace::~OpenFace() {
    if (face != nullptr) FT_Done_Face(face);
}

// Frees only the size object this font made on its face; the face itself belongs to the OpenFace
// that the font holds.
FontData::~FontData() {
    if (size != nullptr) FT_Done_Size(size);
}

namespace detail {

namespace {

// Windows family -> the family that stands in for it, from platform/fonts/substitutes.tsv.
struct Substitute {
    const char* windows_family;
    const char* linux_family;
};
constexpr Substitute SUBSTITUTES[] = {
#include "gdi/substitute_table.inc"
};

std::u16string utf16(const std::string& s) { return sys::utf8::to_utf16(s); }
std::string utf8(const std::u16string& s) { return sys::utf8::from_utf16(s); }

// Compares with ICU's default case folding, so "arial" equals "ARIAL"; an ICU error counts as
// different.
bool same_family(const std::u16string& a, const std::u16string& b) {
    UErrorCode err = U_ZERO_ERROR;
    return u_strCaseCompare(a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()),
                            U_FOLD_CASE_DEFAULT, &err) == 0 &&
           U_SUCCESS(err);
}

// One face of the installed or private fonts, as the mapper sees it.
struct FaceEntry {
    // For a private file read into memory this is still the file's path, and open_face uses it as
    // part of its key.
    std::string path;
    long index = 0;
    FontBytes bytes;  // set for a privately added file, read into memory
    std::vector<std::u16string> families;  // name IDs 1 and 16, every platform and language
    int weight = 400;
    bool italic = false;
};

// Takes the OS/2 usWeightClass when that table is present, valid and non-zero. Otherwise it
// returns 700 for a face FreeType flags as bold, and 400 for any other face.
int os2_weight(FT_Face face) {
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWeightClass != 0) return os2->usWeightClass;
    return (face->style_flags & FT_STYLE_FLAG_BOLD) ? 700 : 400;
}

// Collects family names (IDs 1 and 16) from every name record FreeType can read, decodes each by
// platform, drops empty and repeated names, and adds FreeType's own family name last.
std::vector<std::u16string> family_names(FT_Face face) {
    std::vector<std::u16string> names;
    auto add = [&](std::u16string n) {
        if (!n.empty() && std::find(names.begin(), names.end(), n) == names.end()) names.push_back(std::move(n));
    };
    FT_UInt count = FT_Get_Sfnt_Name_Count(face);
    for (FT_UInt i = 0; i < count; ++i) {
        FT_SfntName name;
        if (FT_Get_Sfnt_Name(face, i, &name) != 0) continue;
        if (name.name_id != TT_NAME_ID_FONT_FAMILY && name.name_id != TT_NAME_ID_TYPOGRAPHIC_FAMILY) continue;
        std::u16string n;
        if (name.platform_id == TT_PLATFORM_MICROSOFT || name.platform_id == TT_PLATFORM_APPLE_UNICODE) {
            // Microsoft and Unicode platform strings are big-endian UTF-16: each pair of bytes
            // makes one unit, and an odd trailing byte is dropped.
            for (FT_UInt k = 0; k + 1 < name.string_len; k += 2)
                n.push_back(static_cast<char16_t>(name.string[k] << 8 | name.string[k + 1]));
        } else if (name.platform_id == TT_PLATFORM_MACINTOSH && name.encoding_id == TT_MAC_ID_ROMAN) {
            // Mac Roman names keep only their ASCII bytes; records in any other platform or
            // encoding give an empty name, which add ignores.
            for (FT_UInt k = 0; k < name.string_len; ++k)
                if (name.string[k] < 0x80) n.push_back(name.string[k]);
        }
        add(std::move(n));
    }
    if (face->family_name != nullptr) add(utf16(face->family_name));
    return names;
}

// FreeType's face `index` of a file, or of its bytes when they are given.
FT_Error new_face(const std::string& path, const FontBytes& bytes, long index, FT_Face* face) {
    // When bytes are set they are read in place of the file at path.
    if (bytes) return FT_New_Memory_Face(library(), bytes->data(), static_cast<FT_Long>(bytes->size()), index, face);
    return FT_New_Face(library(), path.c_str(), index, face);
}

// Reads the faces of a font file (or of its bytes) for the table; empty when FreeType cannot read it.
std::vector<FaceEntry> read_entries(const std::string& path, const FontBytes& bytes = nullptr) {
    std::vector<FaceEntry> out;
    FT_Face probe = nullptr;
    // Index -1 opens the file only to learn its face count; each face is then opened on its own,
    // up to 256 per file, and a face that fails to open is skipped.
    if (new_face(path, bytes, -1, &probe) != 0) return out;
    long n = probe->num_faces;
    FT_Done_Face(probe);
    for (long i = 0; i < n && i < 256; ++i) {
        FT_Face face = nullptr;
        if (new_face(path, bytes, i, &face) != 0) continue;
        // Faces that are not scalable are left out of the table.
        if (FT_IS_SCALABLE(face)) {
            FaceEntry e;
            e.path = path;
            e.index = i;
            e.bytes = bytes;
            e.families = family_names(face);
            e.weight = os2_weight(face);
            e.italic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
            out.push_back(std::move(e));
        }
        FT_Done_Face(face);
    }
    return out;
}

// refs counts the add_font_resource_ex calls not yet matched by a removal; the faces are read
// once, on the first add.
struct PrivateFile {
    int refs = 0;
    std::vector<FaceEntry> faces;
};

// The font state shared under detail::mutex(): the installed faces scanned for one folder, the
// private files by path, the open faces by (path, index), the shared bytes by path, and the
// fallback result for each code point.
struct Tables {
    std::optional<fs::path> folder_override;
    fs::path scanned_folder;
    bool scanned = false;
    std::vector<FaceEntry> installed;
    std::map<std::string, PrivateFile> private_files;
    // Held weakly, so the table never keeps a face open; open_face replaces an expired entry the
    // next time that key is asked for.
    std::map<std::pair<std::string, long>, std::weak_ptr<OpenFace>> open;
    std::map<std::string, std::weak_ptr<const std::vector<std::uint8_t>>> shared_files;
    std::unordered_map<char32_t, std::shared_ptr<OpenFace>> fallback;
    // The installed and private faces, open, in the order fallback tries them; remade when either set changes.
    std::vector<std::shared_ptr<OpenFace>> fallback_candidates;
    bool candidates_ready = false;
};

Tables& tables() {
    static Tables t;
    return t;
}

// Rescans only after a reset or when the folder changes. A rescan also empties the fallback cache
// and marks the candidates for rebuilding, since both were made from the old faces. Files are read
// in sorted path order, so the faces keep a stable order.
const std::vector<FaceEntry>& installed_faces() {
    Tables& t = tables();
    fs::path folder = t.folder_override ? *t.folder_override : sys::windows_dir() / "Fonts";
    if (t.scanned && folder == t.scanned_folder) return t.installed;
    t.installed.clear();
    t.scanned_folder = folder;
    t.scanned = true;
    t.candidates_ready = false;
    t.fallback.clear();
    std::vector<fs::path> files;
    std::error_code ec;
    // An error while listing ends the scan with whatever was found so far, so a folder that cannot
    // be read gives an empty table.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e2;
        if (it->is_regular_file(e2)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        auto faces = read_entries(f.string());
        t.installed.insert(t.installed.end(), faces.begin(), faces.end());
    }
    return t.installed;
}

// Every face the mapper's first two rules look at: installed, then private.
std::vector<const FaceEntry*> known_faces() {
    std::vector<const FaceEntry*> all;
    for (const FaceEntry& e : installed_faces()) all.push_back(&e);
    for (const auto& [path, file] : tables().private_files)
        for (const FaceEntry& e : file.faces) all.push_back(&e);
    return all;
}

// A weight of zero or below means FW_NORMAL.
int wanted_weight(const LogFont& lf) { return lf.weight <= 0 ? FW_NORMAL : lf.weight; }

// The face of `family` closest to the asked weight and slant.
const FaceEntry* best_of_family(const std::vector<const FaceEntry*>& faces, const std::u16string& family,
                                const LogFont& lf) {
    const FaceEntry* best = nullptr;
    long best_score = 0;
    for (const FaceEntry* e : faces) {
        bool named = std::any_of(e->families.begin(), e->families.end(),
                                 [&](const std::u16string& f) { return same_family(f, family); });
        if (!named) continue;
        // The score is the weight distance plus 10000 for a wrong slant. For example, asking for
        // 700 upright scores an upright 400 face at 300 and an italic 700 face at 10000. The
        // strict '<' keeps the first of equal scores, and installed faces come before private
        // ones.
        long score = std::labs(static_cast<long>(e->weight) - wanted_weight(lf)) +
                     ((e->italic != (lf.italic != 0)) ? 10000 : 0);
        if (best == nullptr || score < best_score) {
            best = e;
            best_score = score;
        }
    }
    return best;
}

// When the low two bits equal 1, the result is monospace whatever the other bits say. Otherwise
// the high nibble chooses: 0x12 gives serif, and any value not listed gives sans-serif.
const char* generic_family(std::uint8_t pitch_and_family) {
    if ((pitch_and_family & 0x03) == 1) return "monospace";
    switch (pitch_and_family & 0xF0) {
        case 0x10: return "serif";
        case 0x30: return "monospace";
        case 0x40: return "cursive";
        case 0x50: return "fantasy";
        default: return "sans-serif";
    }
}

bool fontconfig_ready() {
    // FcInit runs once, on first use, and its result serves every later call.
    static bool ok = FcInit() == FcTrue;
    return ok;
}

// Only fonts that fontconfig reports as TrueType or CFF qualify; any other format, or no format at
// all, is refused.
bool is_sfnt(FcPattern* font) {
    FcChar8* format = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &format) != FcResultMatch) return false;
    std::string f(reinterpret_cast<const char*>(format));
    return f == "TrueType" || f == "CFF";
}

struct FcHit {
    std::shared_ptr<OpenFace> face;
    std::u16string family;
};

// fontconfig's best sfnt face for the pattern (already filled by the caller); optional char it must hold.
FcHit fontconfig_pick(FcPattern* pattern, std::optional<char32_t> must_hold) {
    FcHit hit;
    if (!fontconfig_ready()) return hit;
    // The caller's pattern gets fontconfig's configured and default substitutions before the fonts
    // are sorted against it.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // FcFontSort lists fonts from closest to farthest. The loop takes the first sfnt font that
    // holds must_hold (when given) and that open_face can open, then stops.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
    if (set == nullptr) return hit;
    for (int i = 0; i < set->nfont && !hit.face; ++i) {
        FcPattern* font = set->fonts[i];
        if (!is_sfnt(font)) continue;
        if (must_hold) {
            FcCharSet* cs = nullptr;
            if (FcPatternGetCharSet(font, FC_CHARSET, 0, &cs) != FcResultMatch || !FcCharSetHasChar(cs, *must_hold))
                continue;
        }
        FcChar8* file = nullptr;
        int index = 0;
        FcChar8* family = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) continue;
        // When the font has no index, index stays 0, the file's first face.
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        auto face = open_face(reinterpret_cast<const char*>(file), index);
        if (!face) continue;
        hit.face = face;
        // The reported family is fontconfig's when it has one, otherwise FreeType's.
        if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch)
            hit.family = utf16(reinterpret_cast<const char*>(family));
        else if (face->face->family_name != nullptr)
            hit.family = utf16(face->face->family_name);
    }
    // The set is destroyed after the loop; hit keeps its own face pointer and a copy of the
    // family.
    FcFontSetDestroy(set);
    return hit;
}

// VDMX heights of the 1:1 ratio group: pixel height -> (y max, y min).
std::optional<std::pair<int, int>> vdmx_record(FT_Face face, int ppem) {
    FT_ULong len = 0;
    // The table is read only when it is 6 bytes to 1 MiB long. Its ratio records are 4 bytes each
    // from offset 6, and one 2-byte group offset per ratio follows them.
    if (FT_Load_Sfnt_Table(face, TTAG_VDMX, 0, nullptr, &len) != 0 || len < 6 || len > (1u << 20)) return {};
    std::vector<FT_Byte> t(len);
    if (FT_Load_Sfnt_Table(face, TTAG_VDMX, 0, t.data(), &len) != 0) return {};
    auto u16 = [&](std::size_t o) { return static_cast<unsigned>(t[o] << 8 | t[o + 1]); };
    auto i16 = [&](std::size_t o) { return static_cast<int>(static_cast<std::int16_t>(u16(o))); };
    std::size_t ratios = u16(4);
    // 6 + 6 × ratios covers the header, the ratio records and the group offsets; for example, 2
    // ratios need 18 bytes.
    if (6 + 6 * ratios > len) return {};
    for (std::size_t r = 0; r < ratios; ++r) {
        std::size_t rec = 6 + 4 * r;
        unsigned x = t[rec + 1], y0 = t[rec + 2], y1 = t[rec + 3];
        // The first ratio record whose x is 0, or whose x lies between its y start and y end,
        // decides; the lookup ends in that record's group whether or not the size is found.
        if (!(x == 0 || (y0 <= x && x <= y1))) continue;
        std::size_t group = u16(6 + 4 * ratios + 2 * r);
        if (group + 4 > len) return {};
        std::size_t recs = u16(group);
        for (std::size_t k = 0; k < recs; ++k) {
            std::size_t o = group + 4 + 6 * k;
            if (o + 6 > len) break;
            int ymax = i16(o + 2), ymin = i16(o + 4);
            // A record is taken only for the exact pixel height and only when ymax is above ymin;
            // the first match wins.
            if (static_cast<int>(u16(o)) == ppem && ymax > ymin) return std::make_pair(ymax, ymin);
        }
        return {};
    }
    return {};
}

// Scales font units to pixels, rounding half up in integers. For example, 1854 units at 16 ppem
// with upem 2048 give (59328 + 2048) / 4096 = 14.
int round_half_up(long long value_units, int ppem, int upem) {
    return static_cast<int>((value_units * 2 * ppem + upem) / (2LL * upem));
}

// Fills the Windows metrics of a font whose size is set.
void compute_metrics(FontData& f) {
    FT_Face face = f.face->face;
    int upem = std::max<int>(1, face->units_per_EM);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    bool have_os2 = os2 != nullptr && os2->version != 0xFFFF;
    // Without a valid OS/2 table, FreeType's ascender and negated descender stand in, each clamped
    // at 0.
    long long win_a = have_os2 ? os2->usWinAscent : std::max<long long>(0, face->ascender);
    long long win_d = have_os2 ? os2->usWinDescent : std::max<long long>(0, -face->descender);
    TextMetrics& tm = f.tm;
    // A VDMX record for this size overrides the scaled ascent and descent; its y min lies below
    // the baseline, so it is negated.
    if (auto v = vdmx_record(face, f.ppem)) {
        tm.ascent = v->first;
        tm.descent = -v->second;
    } else {
        tm.ascent = round_half_up(win_a, f.ppem, upem);
        tm.descent = round_half_up(win_d, f.ppem, upem);
    }
    tm.height = tm.ascent + tm.descent;
    long long ext = 0;
    if (hhea != nullptr)
        ext = std::max<long long>(0, hhea->Line_Gap + hhea->Ascender - hhea->Descender - win_a - win_d);
    tm.external_leading = round_half_up(ext, f.ppem, upem);
    // Internal leading is the cell height minus the em size, and can be negative when the cell is
    // smaller than ppem.
    tm.internal_leading = tm.height - f.ppem;
    long long avg = have_os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : face->max_advance_width / 2;
    // Synthetic bold adds one pixel to both widths, as glyph_advance does to advances.
    tm.ave_char_width = round_half_up(avg, f.ppem, upem) + (f.embolden ? 1 : 0);
    tm.max_char_width = round_half_up(face->max_advance_width, f.ppem, upem) + (f.embolden ? 1 : 0);
    tm.weight = f.embolden ? FW_BOLD : f.face->weight;
    tm.italic = (f.oblique || f.face->italic) ? 1 : 0;
}

// The pixels per em for a LOGFONT height.
int ppem_for(const LogFont& lf, FT_Face face) {
    // A negative height gives the em size directly, so -16 means 16 ppem. INT32_MIN maps to 0,
    // which finish_font refuses, and a height of 0 means 16.
    if (lf.height < 0) return lf.height == INT32_MIN ? 0 : -lf.height;
    if (lf.height == 0) return 16;
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    long long cell = (os2 != nullptr && os2->version != 0xFFFF) ? os2->usWinAscent + os2->usWinDescent
                                                                 : face->ascender - face->descender;
    // When the cell is 0 or below, the height itself is used as the ppem.
    if (cell <= 0) return lf.height;
    // A positive height is the cell height, and ppem = height × upem / cell rounded to nearest.
    // For example, height 20, upem 2048 and cell 2400 give (40960 + 1200) / 2400 = 17.
    return static_cast<int>((static_cast<long long>(lf.height) * face->units_per_EM + cell / 2) / cell);
}

// Glyph bitmaps grow with the square of the size: larger fonts than this are refused.
constexpr int MAX_PPEM = 4096;

// Builds a font for lf on the face under the reported name. It gets a size object of its own set
// to ppem, and computed metrics. It returns null for a ppem outside 1..MAX_PPEM or when FreeType
// fails.
std::shared_ptr<FontData> finish_font(const LogFont& lf, std::shared_ptr<OpenFace> face, std::u16string reported) {
    auto f = std::make_shared<FontData>();
    f->lf = lf;
    f->face = std::move(face);
    f->reported = std::move(reported);
    f->ppem = ppem_for(lf, f->face->face);
    if (f->ppem < 1 || f->ppem > MAX_PPEM) return nullptr;
    // Bold is synthesised when the asked weight is 600 or more and the face is lighter than 600;
    // slant is synthesised when italic is asked for and the face is upright.
    f->embolden = wanted_weight(lf) >= 600 && f->face->weight < 600;
    f->oblique = lf.italic != 0 && !f->face->italic;
    // On failure the size is put back to null, so that ~FontData frees nothing.
    if (FT_New_Size(f->face->face, &f->size) != 0) {
        f->size = nullptr;
        return nullptr;
    }
    // The new size is made active before the pixel size is set, because FreeType sets pixel sizes
    // on the face's active size; load_glyph activates it again before every load.
    if (FT_Activate_Size(f->size) != 0 || FT_Set_Pixel_Sizes(f->face->face, 0, static_cast<FT_UInt>(f->ppem)) != 0)
        return nullptr;
    compute_metrics(*f);
    return f;
}

}  // namespace

// A single mutex covers the whole font state; the testing functions and the font-file functions in
// this file take it.
std::mutex& mutex() {
    static std::mutex m;
    return m;
}

// FreeType is initialised once. The result is null when that fails, and open_face and
// add_font_resource_ex check for it.
FT_Library library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) return static_cast<FT_Library>(nullptr);
        FT_Library_SetLcdFilter(l, FT_LCD_FILTER_DEFAULT);
        return l;
    }();
    return lib;
}

// Returns the live face for (path, index) unless bytes are shared for path and the live face was
// made from other bytes. Otherwise it opens a new face from the given bytes, the shared bytes or
// the file, in that order, and records it weakly under the key.
std::shared_ptr<OpenFace> open_face(const std::string& path, long index, FontBytes bytes) {
    auto& open = tables().open;
    auto& shares = tables().shared_files;
    FontBytes share;
    if (!bytes)
        if (auto it = shares.find(path); it != shares.end()) share = it->second.lock();
    auto key = std::make_pair(path, index);
    if (auto it = open.find(key); it != open.end())
        if (auto live = it->second.lock())
            // A face made before other bytes were shared gives way, so that the earlier bytes go with the fonts
            // still using them.
            if (!share || live->bytes == share) return live;
    if (library() == nullptr) return nullptr;
    auto f = std::make_shared<OpenFace>();
    f->bytes = bytes ? std::move(bytes) : share;
    if (new_face(path, f->bytes, index, &f->face) != 0) {
        f->face = nullptr;
        if (!share) return nullptr;
        // Shared bytes that are not this face: the share ends and the file itself decides.
        shares.erase(path);
        f->bytes = nullptr;
        if (new_face(path, nullptr, index, &f->face) != 0) {
            f->face = nullptr;
            return nullptr;
        }
    }
    // A face that is not scalable is refused and not recorded; f closes it when it goes.
    if (!FT_IS_SCALABLE(f->face)) return nullptr;
    // The Unicode charmap is selected so that glyph_index and fallback_face look up code points;
    // if the face has none, FreeType's current map stays.
    FT_Select_Charmap(f->face, FT_ENCODING_UNICODE);
    f->path = path;
    f->index = index;
    f->weight = os2_weight(f->face);
    f->italic = (f->face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    // Overwrites any expired or superseded entry for the same key.
    open[key] = f;
    return f;
}

// Tries three steps in order: the asked family itself, then its substitute reported under the
// asked name, then fontconfig. Each step falls through when no face opens.
std::shared_ptr<FontData> make_font(const LogFont& asked) {
    LogFont lf = asked;
    // The face name is cut to LF_FACESIZE - 1 units and at its first NUL, as a fixed LOGFONT
    // buffer would hold it.
    if (lf.face.size() > LF_FACESIZE - 1) lf.face.resize(LF_FACESIZE - 1);
    if (auto nul = lf.face.find(u'\0'); nul != std::u16string::npos) lf.face.resize(nul);

    if (!lf.face.empty()) {
        auto faces = known_faces();
        // (a) the family itself, installed or private.
        if (const FaceEntry* e = best_of_family(faces, lf.face, lf)) {
            // Reports the face's own spelling of the family, so asking for "arial" may report
            // "Arial"; since best_of_family matched on this name, `named` always finds one.
            auto named = std::find_if(e->families.begin(), e->families.end(),
                                      [&](const std::u16string& f) { return same_family(f, lf.face); });
            if (auto face = open_face(e->path, e->index, e->bytes)) return finish_font(lf, face, *named);
        }
        // (b) its substitute among the same faces, answering to the asked name.
        for (const Substitute& s : SUBSTITUTES) {
            if (!same_family(utf16(s.windows_family), lf.face)) continue;
            if (const FaceEntry* e = best_of_family(faces, utf16(s.linux_family), lf))
                if (auto face = open_face(e->path, e->index, e->bytes)) return finish_font(lf, face, lf.face);
        }
    }
    // (c) fontconfig, by name first and then by pitch and family.
    FcPattern* p = FcPatternCreate();
    if (p == nullptr) return nullptr;
    // The asked name goes first and the generic family second, so fontconfig can rank the named
    // family above the generic one.
    if (!lf.face.empty())
        FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8(lf.face).c_str()));
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(generic_family(lf.pitch_and_family)));
    // A pitch value whose low bits are 1 also asks for monospaced spacing.
    if ((lf.pitch_and_family & 0x03) == 1) FcPatternAddInteger(p, FC_SPACING, FC_MONO);
    // The OpenType weight is converted to fontconfig's weight scale.
    FcPatternAddInteger(p, FC_WEIGHT, FcWeightFromOpenType(wanted_weight(lf)));
    FcPatternAddInteger(p, FC_SLANT, lf.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcHit hit = fontconfig_pick(p, std::nullopt);
    FcPatternDestroy(p);
    if (!hit.face) return nullptr;
    return finish_font(lf, hit.face, hit.family);
}

// Makes the same logical font on another face, at exactly base's ppem through a negative height;
// it reports FreeType's family name for the new face, or an empty name.
std::shared_ptr<FontData> make_font_like(const FontData& base, std::shared_ptr<OpenFace> face) {
    LogFont lf = base.lf;
    lf.height = -base.ppem;
    std::u16string name = face->face->family_name ? utf16(face->face->family_name) : std::u16string();
    return finish_font(lf, std::move(face), name);
}

// Finds a face with a glyph for cp. The known faces are tried first, in table order, then
// fontconfig's closest font that holds cp. The result, null included, is cached per code point.
std::shared_ptr<OpenFace> fallback_face(char32_t cp) {
    Tables& t = tables();
    installed_faces();  // a changed folder clears the caches below
    auto& cache = t.fallback;
    if (auto it = cache.find(cp); it != cache.end()) return it->second;
    // The candidate list is built only when needed; faces that fail to open are left out of it.
    if (!t.candidates_ready) {
        t.fallback_candidates.clear();
        for (const FaceEntry* e : known_faces())
            if (auto face = open_face(e->path, e->index, e->bytes)) t.fallback_candidates.push_back(face);
        t.candidates_ready = true;
    }
    // The installed and private fonts first, as GDI links its own fonts; then whatever fontconfig has.
    std::shared_ptr<OpenFace> face;
    for (const auto& c : t.fallback_candidates)
        if (FT_Get_Char_Index(c->face, cp) != 0) {
            face = c;
            break;
        }
    if (!face && fontconfig_ready()) {
        FcPattern* p = FcPatternCreate();
        FcCharSet* cs = FcCharSetCreate();
        if (p != nullptr && cs != nullptr) {
            FcCharSetAddChar(cs, cp);
            FcPatternAddCharSet(p, FC_CHARSET, cs);
            face = fontconfig_pick(p, cp).face;
        }
        if (cs != nullptr) FcCharSetDestroy(cs);
        if (p != nullptr) FcPatternDestroy(p);
    }
    // Past 4096 entries the whole cache is emptied, which bounds its size without tracking single
    // entries.
    if (cache.size() > 4096) cache.clear();
    cache[cp] = face;
    return face;
}

bool load_glyph(const FontData& font, FT_UInt glyph, bool bilevel) {
    FT_Face face = font.face->face;
    // The font's own size is activated first, because fonts of other sizes may share the same
    // face.
    if (FT_Activate_Size(font.size) != 0) return false;
    FT_Int32 target = bilevel ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_LCD;
    // Loads the outline only, never an embedded bitmap, hinted for a mono or an LCD target.
    if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT | target | FT_LOAD_NO_BITMAP) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (font.oblique) {
            // The slant GDI gives a face it has to make italic.
            FT_Matrix shear{0x10000, 0x0366A, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
        // Widens the outline by 64 units, one pixel in 26.6, horizontally only.
        if (font.embolden) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
    }
    return true;
}

int glyph_advance(const FontData& font, FT_UInt glyph) {
    if (auto it = font.advances.find(glyph); it != font.advances.end()) return it->second;
    if (!load_glyph(font, glyph)) return 0;
    long adv = font.face->face->glyph->advance.x;
    // Rounds the 26.6 advance to whole pixels; for example, 600 gives (600 + 32) >> 6 = 9.
    int px = static_cast<int>((adv + 32) >> 6);
    if (font.embolden && px > 0) ++px;
    // A failed load returns 0 uncached, and the cache stops growing at 65536 glyphs.
    if (font.advances.size() < 65536) font.advances.emplace(glyph, px);
    return px;
}

FT_UInt glyph_index(const FontData& font, char32_t cp) {
    // With plain shaping on, the cache is bypassed and every call asks FreeType.
    if (plain_shaping_on()) return FT_Get_Char_Index(font.face->face, cp);
    if (font.glyph_cache.empty()) font.glyph_cache.resize(GLYPH_CACHE_SLOTS);
    // A direct-mapped cache: the slot comes from cp xor (cp >> 10), masked, and a code point
    // landing on the same slot replaces the one stored there.
    CachedGlyph& slot = font.glyph_cache[(cp ^ (cp >> 10)) & (GLYPH_CACHE_SLOTS - 1)];
    if (slot.cp != cp) slot = {cp, FT_Get_Char_Index(font.face->face, cp)};
    return slot.glyph;
}

// Returns true as soon as one UTF-16 unit falls in one of the listed ranges; an empty text returns
// false.
bool needs_shaping(const char16_t* text, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        char16_t u = text[i];
        if ((u >= 0x0590 && u < 0x1100) || (u >= 0x1780 && u < 0x1800) || (u >= 0x200C && u <= 0x200F) ||
            (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || (u >= 0xFB1D && u < 0xFE00) ||
            (u >= 0xFE70 && u < 0xFEFF))
            return true;
    }
    return false;
}

}  // namespace detail

namespace testing {

// Sets or clears the folder override and marks the table unscanned, so the next lookup rescans;
// nullopt goes back to the Fonts folder under the Windows directory.
void set_fonts_folder(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(detail::mutex());
    auto& t = detail::tables();
    t.folder_override = std::move(folder);
    t.scanned = false;
}

// Returns the file's add count, or 0 for a path that is not loaded.
int private_file_adds(const std::filesystem::path& path) {
    std::lock_guard lock(detail::mutex());
    const auto& files = detail::tables().private_files;
    auto it = files.find(path.string());
    return it == files.end() ? 0 : it->second.refs;
}

}  // namespace testing

// --- font files ------------------------------------------------------------------------------------------------

int add_font_resource_ex(const std::filesystem::path& path, std::uint32_t /*flags*/) {
    if (testing::should_fail(testing::Call::AddFontResourceEx)) return 0;
    const std::string key = path.string();
    // Must be called with the mutex held: for a known file it adds one to refs and returns the
    // file's face count.
    auto added_before = [&]() -> std::optional<int> {
        auto& files = detail::tables().private_files;
        auto it = files.find(key);
        if (it == files.end()) return std::nullopt;
        ++it->second.refs;
        return static_cast<int>(it->second.faces.size());
    };
    {
        std::lock_guard lock(detail::mutex());
        if (auto n = added_before()) return *n;
    }
    // Read outside the lock, regular files only: a FIFO or a slow disk under a font's name
    // must not stall every GDI call of every thread. The faces are then made from memory.
    auto read = sys::read_file(key, detail::MAX_FONT_FILE);
    // A file that cannot be read, or an empty one, adds nothing and returns 0.
    if (!read.ok() || read.bytes.empty()) return 0;
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(read.bytes));

    std::lock_guard lock(detail::mutex());
    if (detail::library() == nullptr) return 0;
    // Checked again after the read, because another thread may have added the file while the lock
    // was released; the bytes just read are then dropped.
    if (auto n = added_before()) return *n;  // another thread added it meanwhile
    auto faces = detail::read_entries(key, bytes);
    // A file without a scalable face is not recorded and returns 0.
    if (faces.empty()) return 0;
    detail::PrivateFile& f = detail::tables().private_files[key];
    f.refs = 1;
    f.faces = std::move(faces);
    // New private faces mark the fallback candidates for rebuilding and empty the fallback cache.
    detail::tables().candidates_ready = false;
    detail::tables().fallback.clear();
    return static_cast<int>(f.faces.size());
}

// Registers bytes that open_face reads in place of the file at path. They are held weakly, so the
// share ends once their last owner drops them. Expired entries are pruned first, null or empty
// bytes end the share, and the same bytes again change nothing.
void share_font_file(const std::filesystem::path& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    std::lock_guard lock(detail::mutex());
    auto& t = detail::tables();
    auto& shared = t.shared_files;
    std::erase_if(shared, [](const auto& entry) { return entry.second.expired(); });
    if (bytes && bytes->empty()) bytes = nullptr;
    auto it = shared.find(path.string());
    // A null pointer with no entry returns here, so the erase below is only reached when `it`
    // points at an entry.
    if ((it == shared.end() ? nullptr : it->second.lock()) == bytes) return;
    if (bytes)
        shared[path.string()] = bytes;
    else
        shared.erase(it);
    // The fallback faces open now would keep bytes read for an earlier set-up alive: they are opened again
    // when next needed.
    t.candidates_ready = false;
    t.fallback_candidates.clear();
    t.fallback.clear();
}

// Each call undoes one add, and the file's faces leave the table only when its count reaches 0; an
// unknown path returns false.
bool remove_font_resource_ex(const std::filesystem::path& path, std::uint32_t /*flags*/) {
    std::lock_guard lock(detail::mutex());
    auto& files = detail::tables().private_files;
    auto it = files.find(path.string());
    if (it == files.end()) return false;
    if (--it->second.refs == 0) {
        files.erase(it);
        detail::tables().candidates_ready = false;
        detail::tables().fallback.clear();
    }
    return true;
}

}  // namespace gdi

// Shared by the GDI and script-layer tests: temporary folders, fonts found through fontconfig, and a fonts
// folder of symbolic links the test makes itself.
#pragma once

#include "support/temp_dir.h"

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace fixtures {

namespace fs = std::filesystem;

// The file of an installed family and style (first style name), or nothing.
inline std::optional<fs::path> font_file(const std::string& family, const std::string& style) {
    if (FcInit() != FcTrue) return std::nullopt;
    FcPattern* p = FcPatternCreate();
    FcPatternAddString(p, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, nullptr);
    FcFontSet* set = FcFontList(nullptr, p, os);
    std::optional<fs::path> found;
    for (int i = 0; set != nullptr && i < set->nfont && !found; ++i) {
        FcChar8 *fam = nullptr, *sty = nullptr, *file = nullptr;
        if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &fam) != FcResultMatch ||
            FcPatternGetString(set->fonts[i], FC_STYLE, 0, &sty) != FcResultMatch ||
            FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch)
            continue;
        std::string f(reinterpret_cast<char*>(file));
        bool sfnt = f.size() > 4 && (f.ends_with(".ttf") || f.ends_with(".otf"));
        if (family == reinterpret_cast<char*>(fam) && style == reinterpret_cast<char*>(sty) && sfnt) found = f;
    }
    if (set != nullptr) FcFontSetDestroy(set);
    FcObjectSetDestroy(os);
    FcPatternDestroy(p);
    return found;
}

// A fonts folder holding links named as given to installed fonts; false when one of them is not installed.
inline bool make_fonts_folder(const fs::path& folder,
                              const std::vector<std::pair<std::string, std::pair<std::string, std::string>>>& links) {
    fs::create_directories(folder);
    for (const auto& [name, font] : links) {
        auto file = font_file(font.first, font.second);
        if (!file) return false;
        fs::create_symlink(*file, folder / name);
    }
    return true;
}

}  // namespace fixtures

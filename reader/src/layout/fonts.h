// The reader's 16 faces: four font slots in four styles each, found by file name in the Windows
// fonts folder, checked and measured once per install, handed to the toolkit under fixed family
// names, and kept with their metrics in FONT_REGISTRY for the line layout.
#pragma once

#include "config/font_faces.h"
#include "layout/font_file.h"
#include "layout/page_style.h"
#include "sys/paths.h"
#include "text/fonts.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace layout {

// Slots in face order; a face is slot × 4 + style, style = bold + 2 × italic.
enum FontSlot : std::uint8_t { SLOT_DEFAULT = 0, SLOT_SERIF = 1, SLOT_SANS = 2, SLOT_MONO = 3 };
inline constexpr std::size_t FACE_COUNT = 16;

constexpr std::size_t face_index(std::uint8_t slot, bool bold, bool italic) {
    return std::size_t{slot} * 4 + (bold ? 1 : 0) + (italic ? 2 : 0);
}

// The toolkit family of each face, in face order.
inline constexpr std::array<std::string_view, FACE_COUNT> SLOT_FAMILY_NAMES = {
    "quorvin-default", "quorvin-default-bold", "quorvin-default-italic", "quorvin-default-bold-italic",
    "quorvin-serif",   "quorvin-serif-bold",   "quorvin-serif-italic",   "quorvin-serif-bold-italic",
    "quorvin-sans",    "quorvin-sans-bold",    "quorvin-sans-italic",    "quorvin-sans-bold-italic",
    "quorvin-mono",    "quorvin-mono-bold",    "quorvin-mono-italic",    "quorvin-mono-bold-italic",
};

// A family whose files are known by name: one file per style, empty where the family has none.
struct SystemFamily {
    std::string_view name;
    std::array<std::string_view, 4> files;  // regular, bold, italic, bold italic
};

inline constexpr std::array<SystemFamily, 13> SYSTEM_FAMILIES = {{
    {"Arial", {"arial.ttf", "arialbd.ttf", "ariali.ttf", "arialbi.ttf"}},
    {"Calibri", {"calibri.ttf", "calibrib.ttf", "calibrii.ttf", "calibriz.ttf"}},
    {"Candara", {"Candara.ttf", "Candarab.ttf", "Candarai.ttf", "Candaraz.ttf"}},
    {"Comic Sans MS", {"comic.ttf", "comicbd.ttf", "comici.ttf", "comicz.ttf"}},
    {"Consolas", {"consola.ttf", "consolab.ttf", "consolai.ttf", "consolaz.ttf"}},
    {"Constantia", {"constan.ttf", "constanb.ttf", "constani.ttf", "constanz.ttf"}},
    {"Corbel", {"corbel.ttf", "corbelb.ttf", "corbeli.ttf", "corbelz.ttf"}},
    {"Georgia", {"georgia.ttf", "georgiab.ttf", "georgiai.ttf", "georgiaz.ttf"}},
    {"Lucida Console", {"lucon.ttf", "", "", ""}},
    {"Palatino Linotype", {"pala.ttf", "palab.ttf", "palai.ttf", "palabi.ttf"}},
    {"Segoe UI", {"segoeui.ttf", "segoeuib.ttf", "segoeuii.ttf", "segoeuiz.ttf"}},
    {"Tahoma", {"tahoma.ttf", "tahomabd.ttf", "", ""}},
    {"Trebuchet MS", {"trebuc.ttf", "trebucbd.ttf", "trebucit.ttf", "trebucbi.ttf"}},
}};

// The slot defaults: each style carries a list of candidate files, tried in order.
struct BuiltinFamily {
    std::string_view name;
    std::array<std::vector<std::string_view>, 4> files;
};
const std::array<BuiltinFamily, 3>& builtin_families();

// What discovery found for one face.
struct DiscoveredFace {
    std::vector<std::string> fallback;         // toolkit font keys, first choice first
    std::optional<std::filesystem::path> path; // the face's own file
    bool found = false;
    std::optional<FaceMetrics> metrics;        // absent without a file or without its tables
};

// The result of discovery. `definitions` holds the toolkit's own fonts and families, one entry
// "system:<path>" per distinct valid file, and the 16 slot families with their fallback lists;
// the ClearType set-up takes the font bytes from it too.
struct SystemFonts {
    text::FontDefinitions definitions;
    std::array<DiscoveredFace, FACE_COUNT> faces;
    config::FontFaces families;
};

// The Windows fonts folder: "Fonts" in the Windows folder (WINDIR, or the program's own share
// folder where Windows would use C:\Windows). `env` reads the environment (empty: the process's).
std::filesystem::path fonts_dir(const sys::EnvReader& env = {});

// Finds, reads and checks the files of the 16 faces; logs each invalid file it meets.
SystemFonts discover_fonts(const config::FontFaces& faces, const sys::EnvReader& env = {});

// The metrics of the 16 faces behind a reader-writer lock, replaced whole by each install so
// that a reader sees one install or the next, never a mix.
class FontRegistry {
public:
    using Faces = std::array<std::optional<FaceMetrics>, FACE_COUNT>;

    void replace(Faces faces);
    // Runs f(const FaceMetrics*) under the read lock: null while the face has no metrics.
    template <class F>
    auto with_face(std::size_t face, F&& f) const {
        std::shared_lock lock(mutex_);
        const FaceMetrics* m = face < FACE_COUNT && faces_[face] ? &*faces_[face] : nullptr;
        return f(m);
    }

private:
    mutable std::shared_mutex mutex_;
    Faces faces_;
};

// Never destroyed: threads still at work when the process exits may read it.
extern FontRegistry& FONT_REGISTRY;

}  // namespace layout

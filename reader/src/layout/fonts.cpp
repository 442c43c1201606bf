/*
 * Finds the reader's 16 faces in the Windows fonts folder and turns them into toolkit font
 * definitions. discover_fonts resolves each slot's family name through candidates_of and reads and
 * checks the candidate files. It keeps one Lookup per lookup name, so a file shared by several
 * faces is read once, then builds each face's fallback list and slot family. FontRegistry holds
 * the metrics for each face; replace swaps them under the exclusive lock, which waits for the
 * shared lock that with_face takes.
 */
#include "layout/fonts.h"

#include "sys/log.h"
#include "sys/sys.h"
#include "sys/windows_dir.h"

#include <cerrno>
#include <map>
#include <memory>
#include <utility>

namespace layout {

namespace fs = std::filesystem;

FontRegistry& FONT_REGISTRY = *new FontRegistry();

void FontRegistry::replace(Faces faces) {
    std::unique_lock lock(mutex_);
    faces_ = std::move(faces);
}

const std::array<BuiltinFamily, 3>& builtin_families() {
    static const std::array<BuiltinFamily, 3> families = {{
        {"Verdana", {{{"verdana.ttf"}, {"verdanab.ttf"}, {"verdanai.ttf"}, {"verdanaz.ttf"}}}},
        {"Times New Roman", {{{"times.ttf"}, {"timesbd.ttf"}, {"timesi.ttf"}, {"timesbi.ttf"}}}},
        {"Courier New", {{{"cour.ttf"}, {"courbd.ttf"}, {"couri.ttf"}, {"courbi.ttf"}}}},
    }};
    return families;
}

namespace {

// Larger files are passed over like unreadable ones: no font comes near this.
constexpr std::uint64_t MAX_FONT_FILE = std::uint64_t{256} << 20;

// A face's candidate file names and the name its lookups are kept under.
struct Candidates {
    std::vector<std::string_view> files;
    std::string_view lookup;
};

// System families are matched first, so a name in both tables uses its single system file. A
// missing style or an unknown family gives no files and the empty lookup name, and every such face
// shares that one empty lookup.
Candidates candidates_of(const std::string& family, std::size_t style) {
    for (const auto& f : SYSTEM_FAMILIES)
        if (f.name == family) {
            if (f.files[style].empty()) return {};
            return {{f.files[style]}, f.files[style]};
        }
    for (const auto& f : builtin_families())
        if (f.name == family) {
            const auto& files = f.files[style];
            return {files, files.empty() ? std::string_view() : files.front()};
        }
    return {};
}

// What one lookup name resolved to in this run.
struct Lookup {
    std::optional<std::string> key;  // none: no valid file
    std::optional<FaceMetrics> metrics;
    fs::path path;
};

std::vector<std::string> family_keys(const text::FontDefinitions& defs, const text::FontFamily& family) {
    auto it = defs.families.find(family);
    // A family with no toolkit entry contributes no default fallbacks.
    return it == defs.families.end() ? std::vector<std::string>() : it->second;
}

}  // namespace

fs::path fonts_dir(const sys::EnvReader& env) {
    // An empty reader is replaced by the process's own environment.
    return sys::windows_dir(env ? env : sys::EnvReader(&sys::env), fs::path()) / "Fonts";
}

SystemFonts discover_fonts(const config::FontFaces& faces, const sys::EnvReader& env) {
    SystemFonts out;
    out.definitions = text::FontDefinitions::builtin();
    out.families = faces;
    const auto proportional = family_keys(out.definitions, text::FontFamily::proportional());
    const auto monospace = family_keys(out.definitions, text::FontFamily::monospace());
    const fs::path folder = fonts_dir(env);
    // Keyed by lookup name; the views point into the static family tables, so they outlive the
    // map.
    std::map<std::string_view, Lookup> lookups;

    for (std::uint8_t slot = 0; slot < 4; ++slot) {
        std::array<const Lookup*, 4> styles{};
        for (std::size_t style = 0; style < 4; ++style) {
            const Candidates c = candidates_of(faces.names[slot], style);
            auto [it, fresh] = lookups.try_emplace(c.lookup);
            styles[style] = &it->second;
            // A name already resolved for another face or style reuses that result without
            // touching the disk again.
            if (!fresh) continue;
            Lookup& found = it->second;
            for (std::string_view name : c.files) {
                // Only regular files: a FIFO or device under a font's name would hang the read. The exact
                // name is tried first; the folder is listed only when that name is missing.
                fs::path path = folder / std::string(name);
                auto read = sys::read_file(path.string(), MAX_FONT_FILE);
                // The folder is searched case-insensitively only when the open failed with ENOENT,
                // and the file is read again only if that search found a different path.
                if (!read.ok() && read.failure->kind == sys::ReadError::Open && read.failure->error_number == ENOENT)
                    if (fs::path other = sys::find_file_nocase(folder, std::string(name)); other != path) {
                        path = std::move(other);
                        read = sys::read_file(path.string(), MAX_FONT_FILE);
                    }
                // An unreadable file is passed over without a log entry, and the next candidate is
                // tried.
                if (!read.ok()) continue;
                auto font = check_font_file(read.bytes);
                if (!font) {
                    sys::log("fonts: " + path.string() + " is not a valid TrueType/OpenType file, skipped");
                    continue;
                }
                // The metrics may be empty when the tables are missing or short; the file is still
                // registered and used.
                found.metrics = read_face_metrics(read.bytes, *font);
                // The key carries the path, so each distinct file gets one entry in font_data.
                found.key = "system:" + path.string();
                found.path = path;
                out.definitions.font_data[*found.key] =
                    text::FontData{std::make_shared<const std::vector<std::uint8_t>>(std::move(read.bytes)), 0, {}};
                // The first valid candidate wins.
                break;
            }
        }
        const Lookup& regular = *styles[0];
        for (std::size_t style = 0; style < 4; ++style) {
            const Lookup& own = *styles[style];
            // The index slot × 4 + style matches face_index, because styles run regular, bold,
            // italic, bold italic, in the same order as the file arrays.
            DiscoveredFace& face = out.faces[slot * 4 + style];
            face.found = own.key.has_value();
            if (face.found) {
                face.path = own.path;
                face.metrics = own.metrics;
                face.fallback.push_back(*own.key);
            } else if (regular.key) {
                // Bold and italic never stand in for each other: a missing style takes the regular file.
                face.fallback.push_back(*regular.key);
            }
            // The toolkit's own families come last, after the face's own file or the regular one.
            const auto& defaults = slot == SLOT_MONO ? monospace : proportional;
            face.fallback.insert(face.fallback.end(), defaults.begin(), defaults.end());
            // Each slot family is registered under its fixed name with the same list that is
            // stored on the face.
            out.definitions.families[text::FontFamily::named(std::string(SLOT_FAMILY_NAMES[slot * 4 + style]))] =
                face.fallback;
        }
    }
    return out;
}

}  // namespace layout

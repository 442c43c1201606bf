// A Windows folder of a test's own, with its "Fonts" folder, named to the font discovery through
// the WINDIR its environment reader answers.
#pragma once

#include "support/file_bytes.h"
#include "support/font_fixtures.h"
#include "support/release_fontconfig.h"
#include "support/temp_dir.h"
#include "sys/paths.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

struct WindowsFolder {
    TempDir dir{"qr-windows"};
    std::filesystem::path fonts = dir.path / "Fonts";
    sys::EnvReader env = [path = dir.path.string()](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "WINDIR") return path;
        return std::nullopt;
    };

    WindowsFolder() { std::filesystem::create_directories(fonts); }

    // Links `name` to an installed font; false when that font is not installed.
    bool link(const std::string& name, const std::string& family, const std::string& style) {
        auto file = font_file(family, style);
        if (!file) return false;
        std::filesystem::create_symlink(*file, fonts / name);
        return true;
    }
    // The default faces' files: DejaVu Sans for Verdana, Liberation for the other two; false when one of
    // them is not installed.
    bool link_defaults() {
        return link("verdana.ttf", "DejaVu Sans", "Book") && link("verdanab.ttf", "DejaVu Sans", "Bold") &&
               link("verdanai.ttf", "DejaVu Sans", "Oblique") && link("verdanaz.ttf", "DejaVu Sans", "Bold Oblique") &&
               link("times.ttf", "Liberation Serif", "Regular") && link("timesbd.ttf", "Liberation Serif", "Bold") &&
               link("timesi.ttf", "Liberation Serif", "Italic") &&
               link("timesbi.ttf", "Liberation Serif", "Bold Italic") && link("cour.ttf", "Liberation Mono", "Regular") &&
               link("courbd.ttf", "Liberation Mono", "Bold") && link("couri.ttf", "Liberation Mono", "Italic") &&
               link("courbi.ttf", "Liberation Mono", "Bold Italic");
    }
    void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        write_bytes(fonts / name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    // The toolkit's key of a font file of the folder.
    std::string key(const std::string& name) const { return "system:" + (fonts / name).string(); }
};

}  // namespace fixtures

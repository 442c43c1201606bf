// The face setting: which Windows family each of the four font slots draws with.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace config {

// Face names in slot order: default, serif, sans-serif, monospace. Names are kept as
// written (the settings only ever store known faces; page layout copes with any text).
struct FontFaces {
    std::array<std::string, 4> names{"Verdana", "Times New Roman", "Verdana", "Courier New"};

    // Equal when the four names are equal byte for byte.
    friend bool operator==(const FontFaces&, const FontFaces&) = default;
};

// The faces a slot may name, spelt as the settings store them.
inline constexpr std::array<std::string_view, 16> KNOWN_FACES = {
    "Arial",      "Calibri",         "Candara",           "Comic Sans MS",
    "Consolas",   "Constantia",      "Corbel",            "Courier New",
    "Georgia",    "Lucida Console",  "Palatino Linotype", "Segoe UI",
    "Tahoma",     "Times New Roman", "Trebuchet MS",      "Verdana",
};

// The known face a name stands for, compared without regard to ASCII case
// ("consolas" gives "Consolas"); none for any other name.
inline std::optional<std::string_view> known_face(std::string_view name) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (const std::string_view face : KNOWN_FACES) {
        if (face.size() != name.size()) continue;
        std::size_t i = 0;
        while (i < face.size() && lower(face[i]) == lower(name[i])) ++i;
        if (i == face.size()) return face;
    }
    return std::nullopt;
}

}  // namespace config

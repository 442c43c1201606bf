// The face setting: which Windows family each of the four font slots draws with.
#pragma once

#include <array>
#include <string>

namespace config {

// Face names in slot order: default, serif, sans-serif, monospace. Names are kept as
// written (the settings only ever store known faces; page layout copes with any text).
struct FontFaces {
    std::array<std::string, 4> names{"Verdana", "Times New Roman", "Verdana", "Courier New"};

    // Equal when the four names are equal byte for byte.
    friend bool operator==(const FontFaces&, const FontFaces&) = default;
};

}  // namespace config

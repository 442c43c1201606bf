// Where the sheets of a printed page start: breaks fall between lines, pictures and table
// cells, and only a band taller than a sheet is cut.
#pragma once

#include <vector>

namespace print {

// Extents closer than this, in layout units, are treated as touching.
inline constexpr float TOUCHING = 0.01f;

// The vertical extent of one line, picture or cell, in layout units from the page's top.
struct Band {
    float top = 0;
    float bottom = 0;
};

// The sheets' tops, the first 0, for a page `total_height` high on sheets `sheet_height` high.
std::vector<float> sheet_starts(std::vector<Band> bands, float total_height, float sheet_height);

}  // namespace print

// The rectangle of a piece of linked text, as item layout makes it and the page view registers
// it for the pointer.
#pragma once

#include <cstdint>

namespace layout {

struct LinkArea {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // pixels
    std::uint16_t link = 0;                            // index into the page's links
    friend bool operator==(const LinkArea&, const LinkArea&) = default;
};

}  // namespace layout

// Failures name link areas and highlight rectangles by their corners.
#pragma once

#include "layout/link_area.h"
#include "layout/range_rects.h"

#include <ostream>

namespace layout {

inline void PrintTo(const LinkArea& a, std::ostream* os) {
    *os << "[(" << a.min_x << ", " << a.min_y << ") - (" << a.max_x << ", " << a.max_y << ") link " << a.link << "]";
}

inline void PrintTo(const HighlightRect& h, std::ostream* os) {
    *os << "[(" << h.rect.min.x << ", " << h.rect.min.y << ") - (" << h.rect.max.x << ", " << h.rect.max.y
        << ") range " << h.range << "]";
}

}  // namespace layout

/*
 * Splits the runs into two parallel lists, the start positions and the style values, one entry per
 * run in input order.
 */
#include "css/cells/kind_counts.h"

namespace css::cells {

KindCounts kind_counts(std::span<const builder::Run> runs) {
    KindCounts out;
    out.positions.reserve(runs.size());
    out.kinds.reserve(runs.size());
    for (const builder::Run& r : runs) {
        out.positions.push_back(r.start);
        out.kinds.push_back(r.style);
    }
    return out;
}

}  // namespace css::cells

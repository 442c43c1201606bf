/*
 * Chooses sheet breaks from the vertical bands of lines, pictures and cells. break_candidates
 * merges overlapping bands into runs and yields the bottom of each run. sheet_starts then steps
 * down the page one sheet at a time, moving each cut up to the last run bottom that still fits.
 */
#include "print/sheets.h"

#include <algorithm>
#include <cmath>

namespace print {

namespace {

// The bottoms of the runs of overlapping bands, ascending.
std::vector<float> break_candidates(std::vector<Band> bands) {
    // Bands that are not finite or have no height are dropped, so they cannot stretch a run.
    std::erase_if(bands, [](const Band& b) {
        return !std::isfinite(b.top) || !std::isfinite(b.bottom) || !(b.top < b.bottom);
    });
    std::stable_sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.top < b.top; });
    std::vector<float> candidates;
    if (bands.empty()) return candidates;
    float run_bottom = bands.front().bottom;
    for (std::size_t i = 1; i < bands.size(); ++i) {
        // Bands that only touch, within TOUCHING, start a new run: [0,10] then [10,20] give
        // candidate 10, while [0,10] then [5,12] merge into one run ending at 12.
        if (bands[i].top < run_bottom - TOUCHING) {
            run_bottom = std::max(run_bottom, bands[i].bottom);
        } else {
            candidates.push_back(run_bottom);
            run_bottom = bands[i].bottom;
        }
    }
    candidates.push_back(run_bottom);
    std::sort(candidates.begin(), candidates.end());
    return candidates;
}

}  // namespace

std::vector<float> sheet_starts(std::vector<Band> bands, float total_height, float sheet_height) {
    std::vector<float> starts{0.0f};
    if (!(sheet_height > 0) || !std::isfinite(total_height)) return starts;
    const std::vector<float> candidates = break_candidates(std::move(bands));
    for (;;) {
        const float prev = starts.back();
        const float limit = prev + sheet_height;
        if (limit + TOUCHING >= total_height) break;
        float next = limit;
        const auto after = std::upper_bound(candidates.begin(), candidates.end(), limit + TOUCHING);
        // With a sheet of 100 from prev 0 and candidates 40, 95 and 130, the break is 95; when no
        // candidate lies past prev, the sheet is cut at limit, through a band taller than a sheet.
        if (after != candidates.begin() && *(after - 1) > prev + TOUCHING) next = *(after - 1);
        // On an enormous page prev + sheet_height can round back to prev.
        if (!(next > prev)) break;
        starts.push_back(next);
    }
    return starts;
}

}  // namespace print

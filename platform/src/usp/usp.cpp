/*
 * Implements the script-string calls on the shaping layer. Analysing shapes the UTF-16 text once
 * and keeps one box per unit, and later edge queries read those boxes without shaping again. Each
 * analysis lives on the heap, is handed out as an opaque pointer, is counted in a shared atomic so
 * tests can see any not given back, and must be released with script_string_free. The test seam
 * can force analyse or cp_to_x to return E_FAIL.
 */
#include "usp/usp.h"

#include "gdi/shaping.h"
#include "usp/testing.h"

#include <array>
#include <atomic>
#include <vector>

namespace usp {

namespace {

// A text longer than this is refused before shaping allocates for it.
constexpr int MAX_UNITS = 1 << 20;

// Analyses made minus analyses freed; it is atomic, so counting needs no lock.
std::atomic<int> live{0};

}  // namespace

int testing::live_analyses() { return live.load(); }

struct ScriptStringAnalysis {
    std::vector<gdi::UnitBox> boxes;
};

Hresult script_string_analyse(gdi::Dc dc, const char16_t* text, int n, int glyphs, int /*charset*/,
                              std::uint32_t /*flags*/, int /*req_width*/, Ssa* out) {
    // Clearing *out first means that on every failure the caller holds nothing to free.
    if (out != nullptr) *out = nullptr;
    if (text == nullptr || out == nullptr || n <= 0 || glyphs < 0) return E_INVALIDARG;
    if (n > MAX_UNITS) return E_OUTOFMEMORY;
    // The seam counts only calls that passed the argument checks.
    if (gdi::testing::should_fail(testing::Call::ScriptStringAnalyse)) return E_FAIL;
    gdi::ShapedText shaped;
    if (!gdi::shape_text(dc, text, static_cast<std::size_t>(n), &shaped)) return E_INVALIDARG;
    // This is checked before allocating, so a refused text leaves live unchanged.
    if (shaped.glyph_count > static_cast<std::size_t>(glyphs)) return E_OUTOFMEMORY;
    auto* ssa = new ScriptStringAnalysis;
    ssa->boxes = gdi::unit_boxes(shaped, text, static_cast<std::size_t>(n));
    *out = ssa;
    ++live;
    return S_OK;
}

Hresult script_string_cp_to_x(Ssa ssa, int cp, bool trailing, int* x) {
    if (ssa == nullptr || x == nullptr || cp < 0 || static_cast<std::size_t>(cp) >= ssa->boxes.size())
        return E_INVALIDARG;
    if (gdi::testing::should_fail(testing::Call::ScriptStringCpToX)) return E_FAIL;
    const gdi::UnitBox& b = ssa->boxes[static_cast<std::size_t>(cp)];
    // For a right-to-left unit with trailing false, right is true and the right edge is returned.
    // For a left-to-right unit with trailing true, right is also true.
    bool right = b.rtl != trailing;  // leading edge of a right-to-left unit is its right one
    *x = right ? b.right : b.left;
    return S_OK;
}

Hresult script_string_free(Ssa* ssa) {
    // Freeing twice through the same variable is refused, because the first free set it to null.
    if (ssa == nullptr || *ssa == nullptr) return E_INVALIDARG;
    delete *ssa;
    *ssa = nullptr;
    --live;
    return S_OK;
}

}  // namespace usp

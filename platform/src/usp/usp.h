// The script-string calls of the Windows script layer, for measuring right-to-left and complex text: the
// visual x of the leading and trailing edge of every UTF-16 unit, shaped with the font selected into a GDI DC.
#pragma once

#include "gdi/gdi.h"

#include <cstdint>

namespace usp {

using Hresult = std::int32_t;
inline constexpr Hresult S_OK = 0;
inline constexpr Hresult E_INVALIDARG = static_cast<Hresult>(0x80070057u);
inline constexpr Hresult E_OUTOFMEMORY = static_cast<Hresult>(0x8007000Eu);
inline constexpr Hresult E_FAIL = static_cast<Hresult>(0x80004005u);

inline constexpr std::uint32_t SSA_FALLBACK = 0x20;
inline constexpr std::uint32_t SSA_GLYPHS = 0x80;
inline constexpr std::uint32_t SSA_LINK = 0x1000;

struct ScriptStringAnalysis;
using Ssa = ScriptStringAnalysis*;

// Analyses n UTF-16 units with the font selected into dc: bidi runs at paragraph level 0 (left to right, as
// without a SCRIPT_STATE), split by script and font, characters the font lacks drawn from a fallback face,
// shaped with whole-pixel hinted advances. `glyphs` is the glyph buffer the caller allows; `charset`, `flags`
// (SSA_GLYPHS | SSA_FALLBACK | SSA_LINK) and `req_width` are taken as the reader passes them (-1, 0x10A0, 0).
// E_INVALIDARG for n <= 0, a null text or out, or an unusable DC; E_OUTOFMEMORY when the shaped text needs more
// glyphs than `glyphs`. On success *out owns the analysis until script_string_free.
Hresult script_string_analyse(gdi::Dc dc, const char16_t* text, int n, int glyphs, int charset, std::uint32_t flags,
                              int req_width, Ssa* out);

// The x in pixels, from the left of the whole string, of the leading (trailing = false) or trailing edge of
// unit cp. In a right-to-left run the leading edge is the right one. E_INVALIDARG for cp outside the text.
Hresult script_string_cp_to_x(Ssa ssa, int cp, bool trailing, int* x);

// Frees the analysis and sets *ssa to null. E_INVALIDARG for a null analysis.
Hresult script_string_free(Ssa* ssa);

}  // namespace usp

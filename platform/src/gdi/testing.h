// Test seams of the GDI layer: make a chosen call fail, point the font mapper at another fonts folder, fix the
// smoothing answer. Process-wide; meant for single-threaded tests.
#pragma once

#include "gdi/fail_seam.h"
#include "gdi/gdi.h"

#include <filesystem>
#include <optional>

namespace gdi::testing {

enum class Call {
    CreateCompatibleDc,
    AddFontResourceEx,
    CreateFontIndirect,
    SelectObject,
    GetTextFace,
    GetTextMetrics,
    GetGlyphIndices,
    GetCharWidth32,
    GetCharAbcWidths,
    GetTextExtentPoint32,
    GetTextExtentExPoint,
    CreateDibSection,
    ExtTextOut,
    SystemParametersInfo,
    Count
};

// While alive, every call of kind `call` fails as the real call fails, after `after` calls that succeed.
using FailCall = FailScope<Call>;

// Replaces <windows_dir()>/Fonts as the folder of installed fonts; nullopt goes back to it.
void set_fonts_folder(std::optional<std::filesystem::path> folder);

// Fixes the smoothing answer (and so the raster mode); nullopt asks fontconfig again.
void set_smoothing(std::optional<FontSmoothing> smoothing);

// While alive, shaping goes without its shortcuts (ICU's bidi for every text, FreeType's own character
// lookups), to compare them against.
class PlainShaping {
public:
    PlainShaping();
    ~PlainShaping();
    PlainShaping(const PlainShaping&) = delete;
    PlainShaping& operator=(const PlainShaping&) = delete;
};

// How many adds of a private font file are not undone yet (0: not loaded).
int private_file_adds(const std::filesystem::path& path);

// The device contexts, fonts and bitmaps that exist, stock objects left out: what callers must give back.
std::size_t live_objects();

}  // namespace gdi::testing

namespace gdi::testing {

// The smoothing answer for what fontconfig's default pattern states (nullopt: not stated); `rgba` is an
// FC_RGBA value.
FontSmoothing smoothing_from(std::optional<bool> antialias, std::optional<int> rgba);

}  // namespace gdi::testing

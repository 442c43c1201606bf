// The GDI text calls the reader makes, on FreeType, HarfBuzz and fontconfig: a memory device context drawing
// into 32-bit DIB sections, fonts picked by a Windows-style font mapper, Windows text metrics and whole-pixel
// hinted advances, and ClearType-style LCD text.
//
// Objects are small handles into one process-wide table behind a mutex, so a stale or deleted handle fails the
// way GDI's do, and every call may come from any thread. Return values keep their Windows meaning (0 / non-zero,
// GDI_ERROR, CLR_INVALID) so calling code reads like the Windows code it mirrors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gdi {

// A device context. Only memory device contexts exist here.
struct Dc {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(Dc, Dc) = default;
};

// A font or a bitmap (HGDIOBJ).
struct Object {
    std::uint32_t id = 0;
    explicit operator bool() const { return id != 0; }
    friend bool operator==(Object, Object) = default;
};
using Font = Object;
using Bitmap = Object;

inline constexpr std::uint32_t FR_PRIVATE = 0x10;
inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;
inline constexpr std::uint32_t TA_TOP = 0;
inline constexpr std::uint32_t TA_BOTTOM = 8;
inline constexpr std::uint32_t TA_BASELINE = 24;
inline constexpr std::uint32_t GDI_ERROR = 0xFFFFFFFFu;
inline constexpr std::uint32_t CLR_INVALID = 0xFFFFFFFFu;
inline constexpr std::uint32_t GGI_MARK_NONEXISTING_GLYPHS = 1;
inline constexpr std::uint16_t MISSING_GLYPH = 0xFFFF;
inline constexpr std::int32_t FW_NORMAL = 400;
inline constexpr std::int32_t FW_BOLD = 700;
inline constexpr std::uint32_t FE_FONTSMOOTHINGSTANDARD = 1;
inline constexpr std::uint32_t FE_FONTSMOOTHINGCLEARTYPE = 2;
inline constexpr std::size_t LF_FACESIZE = 32;  // face name units, the terminating NUL included

// The fields of LOGFONTW the reader sets; the others are 0 in every call it makes.
struct LogFont {
    std::int32_t height = 0;            // < 0: character (em) height in pixels; > 0: cell height; 0: default
    std::int32_t weight = 0;            // 0 (normal), 400, 700 ...
    std::uint8_t italic = 0;
    std::uint8_t pitch_and_family = 0;  // low 2 bits pitch (1 fixed, 2 variable), high 4 bits family (0x10 roman, ...)
    std::u16string face;                // at most LF_FACESIZE - 1 units are used
};

struct TextMetrics {
    std::int32_t height = 0;  // ascent + descent
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
    std::int32_t internal_leading = 0;
    std::int32_t external_leading = 0;
    std::int32_t ave_char_width = 0;
    std::int32_t max_char_width = 0;
    std::int32_t weight = 0;
    std::uint8_t italic = 0;
};

struct Size {
    std::int32_t cx = 0;
    std::int32_t cy = 0;
};

struct Abc {
    std::int32_t a = 0;   // from the pen to the ink's left edge (negative: the ink starts left of the pen)
    std::uint32_t b = 0;  // ink width
    std::int32_t c = 0;   // from the ink's right edge to the next pen position (negative: overhang)
};

// BITMAPINFOHEADER's fields that matter: one plane, BI_RGB, DIB_RGB_COLORS always.
struct BitmapInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;  // < 0: rows top-down
    std::uint16_t bit_count = 32;
};

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// --- font files --------------------------------------------------------------------------------------------

// Registers every face of a font file (collections included) for this process. Returns the number of faces
// added, 0 when the file cannot be read as a font. A file added n times needs n removals.
int add_font_resource_ex(const std::filesystem::path& path, std::uint32_t flags);
// Undoes one add; false when the path is not registered.
bool remove_font_resource_ex(const std::filesystem::path& path, std::uint32_t flags);
// Not a Windows call: the bytes of a font file the caller has already read whole, so that the faces the mapper
// opens from that path are made from them rather than from the file read again. Only a weak hold is kept: once
// nobody else holds the bytes, faces come from the file again. Bytes FreeType cannot open as the face asked for
// end the share, and the file is read; null or empty bytes end it too.
void share_font_file(const std::filesystem::path& path, std::shared_ptr<const std::vector<std::uint8_t>> bytes);

// --- objects -----------------------------------------------------------------------------------------------

// A font for the face the mapper finds for `lf`: the exact family among the Windows fonts folder and private
// files, else the family that the substitute table puts in its place there (reported under the requested name),
// else fontconfig's best match by pitch and family (reported under its own name). Null on failure; a face is
// always found while fontconfig knows one font. Bold and italic not in the file are simulated.
Font create_font_indirect(const LogFont& lf);
// Deletes a font or bitmap. False for a stale handle, a stock object or one still selected into a DC.
bool delete_object(Object obj);

// --- device contexts ---------------------------------------------------------------------------------------

// A memory DC (the reference DC is ignored: there is one kind of screen). It starts with a default font, a
// 1 x 1 bitmap, opaque background mode, TA_TOP alignment and black text. Null on failure.
Dc create_compatible_dc(Dc reference = {});
// Deletes the DC; the objects selected into it are left to their owners.
bool delete_dc(Dc dc);
// Selects a font or bitmap; returns the previously selected object of that kind, null on failure.
Object select_object(Dc dc, Object obj);
// Returns the previous mode, 0 on failure.
int set_bk_mode(Dc dc, int mode);
// Returns the previous alignment, GDI_ERROR on failure.
std::uint32_t set_text_align(Dc dc, std::uint32_t align);
// `color` is a COLORREF (0x00BBGGRR). Returns the previous colour, CLR_INVALID on failure.
std::uint32_t set_text_color(Dc dc, std::uint32_t color);

// --- fonts in a DC -----------------------------------------------------------------------------------------

// Copies the selected font's face name, NUL-terminated and cut to `count` units, into `out`; returns the units
// copied including the NUL (with a null `out`, the length the name needs). 0 on failure.
int get_text_face(Dc dc, int count, char16_t* out);
// Windows metrics of the selected font: the VDMX record of its pixel size when the font has one, else the
// OS/2 win ascent and descent scaled and rounded half up.
bool get_text_metrics(Dc dc, TextMetrics* tm);
// One glyph index per UTF-16 unit; with GGI_MARK_NONEXISTING_GLYPHS a unit the font lacks gives 0xFFFF.
// Returns n, GDI_ERROR on failure.
std::uint32_t get_glyph_indices(Dc dc, const char16_t* text, int n, std::uint16_t* out, std::uint32_t flags);
// Whole-pixel hinted advance of each code unit value in [first, last].
bool get_char_width32(Dc dc, std::uint32_t first, std::uint32_t last, std::int32_t* widths);
bool get_char_abc_widths(Dc dc, std::uint32_t first, std::uint32_t last, Abc* out);
// Width and height of a run: the sum of the whole-pixel advances. Right-to-left and complex runs are shaped, and
// characters the font lacks are measured and drawn from a fallback face (the installed and private fonts first,
// then fontconfig), as GDI's font linking does; this and the next two calls agree on it.
bool get_text_extent_point32(Dc dc, const char16_t* text, int n, Size* size);
// Cumulative extents after each UTF-16 unit, in logical order (both units of a surrogate pair get the extent
// after the pair; a shaped cluster's width is shared evenly among its characters). `fit` receives how many units
// fit in `max_extent` (all when fit is null or max_extent < 0 is not asked). False for empty text.
bool get_text_extent_ex_point(Dc dc, const char16_t* text, int n, int max_extent, int* fit, int* dx, Size* size);

// --- bitmaps and drawing -----------------------------------------------------------------------------------

// A 32-bit DIB section of 0x00RRGGBB pixels, zero-initialised memory owned by the bitmap; `*bits` stays valid
// until the bitmap is deleted. Null (and *bits null) on failure or any other bit count.
Bitmap create_dib_section(Dc dc, const BitmapInfo& info, std::uint32_t** bits);
// Drawing is synchronous here; kept so calling code reads as written.
bool gdi_flush();
// Draws the text with the selected font in the text colour into the selected bitmap, at (x, y) taken as the
// alignment says (baseline, top or bottom of the cell). `dx`, when given, holds each unit's advance (shaped
// right-to-left and complex text keeps its shaped advances). With
// OPAQUE background mode the text cell is first filled white. Options and rectangle are not supported: a call
// with either fails.
bool ext_text_out(Dc dc, int x, int y, std::uint32_t options, const Rect* rect, const char16_t* text,
                  std::uint32_t n, const int* dx);

// --- drawing with another library ----------------------------------------------------------------------------

// Where a font draws a character from, for a surface that renders glyphs itself (the printer's): the face of
// the font, or the fallback face GDI's font linking would take for a character the font lacks. `bytes` is set
// for a face made from memory (a privately added file, which may be gone from the disk, or a shared one). A
// character no face holds gets the font's glyph 0, its missing-glyph box. Nothing for a stale font.
struct GlyphSource {
    std::string path;
    long index = 0;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint32_t glyph = 0;  // glyph index in that face
    int ppem = 0;             // em height in pixels
    bool embolden = false;    // simulated bold and italic
    bool oblique = false;
};
std::optional<GlyphSource> glyph_source(Font font, char32_t cp);

// --- system settings ---------------------------------------------------------------------------------------

// SPI_GETFONTSMOOTHING and SPI_GETFONTSMOOTHINGTYPE together, from fontconfig's default pattern: antialiasing
// off -> off; subpixel order rgb/bgr/vrgb/vbgr -> ClearType; "none" -> standard; nothing stated -> ClearType
// (the Windows default). The same answer picks how text is rasterised: LCD, grey or bilevel.
struct FontSmoothing {
    bool ok = false;
    bool on = false;
    std::uint32_t type = 0;  // FE_FONTSMOOTHINGSTANDARD or FE_FONTSMOOTHINGCLEARTYPE
};
FontSmoothing system_parameters_info_font_smoothing();

}  // namespace gdi

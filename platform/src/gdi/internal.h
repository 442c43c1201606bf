// Inside the GDI layer: the process-wide lock, FreeType faces, the font mapper and glyph loading.
// Everything here expects detail::mutex() to be held unless it says otherwise.
#pragma once

#include "gdi/gdi.h"
#include "gdi/testing.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct hb_font_t;

namespace gdi {

// The bytes of a privately added or shared font file, read once; its faces are made from them.
using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// An open FreeType face of one font file (one face of a collection), shared by the fonts made from it.
struct OpenFace {
    FT_Face face = nullptr;
    FontBytes bytes;  // what a face made from memory reads, kept while it lives
    std::string path;
    long index = 0;
    int weight = 400;      // OS/2 usWeightClass
    bool italic = false;
    ~OpenFace();
};

// One slot of a font's code point -> glyph cache; the empty slot's code point is no character's.
inline constexpr std::size_t GLYPH_CACHE_SLOTS = 1024;
struct CachedGlyph {
    char32_t cp = 0xFFFFFFFF;
    FT_UInt glyph = 0;
};

// A font: what create_font_indirect makes, and the fallback fonts shaping uses for missing characters.
struct FontData {
    LogFont lf;
    std::shared_ptr<OpenFace> face;
    FT_Size size = nullptr;
    int ppem = 0;
    bool embolden = false;
    bool oblique = false;
    std::u16string reported;  // what get_text_face answers
    TextMetrics tm;
    mutable std::unordered_map<FT_UInt, int> advances;  // glyph -> whole-pixel advance, filled on use
    // HarfBuzz's font over this size, made on first shaping and kept: it caches its glyph advances. Its
    // character lookups go through glyph_index, the rest to the FreeType font beneath it.
    std::shared_ptr<hb_font_t> shaper;
    mutable std::vector<CachedGlyph> glyph_cache;  // glyph_index's, direct-mapped, sized on first use
    ~FontData();
};

namespace detail {

// The largest font file added privately: read whole into memory.
inline constexpr std::uint64_t MAX_FONT_FILE = std::uint64_t{256} << 20;

std::mutex& mutex();
FT_Library library();

// Opens (or shares) face `index` of `path`, from `bytes` when given (a private file), else from bytes shared
// for the path, else from the file; null when FreeType cannot read it as a scalable font.
std::shared_ptr<OpenFace> open_face(const std::string& path, long index, FontBytes bytes = nullptr);

// The font mapper: a font for lf, or null.
std::shared_ptr<FontData> make_font(const LogFont& lf);
// A font of another face at the size and style of `base` (for fallback characters).
std::shared_ptr<FontData> make_font_like(const FontData& base, std::shared_ptr<OpenFace> face);
// A face that holds code point cp, through fontconfig; null when none does. Cached.
std::shared_ptr<OpenFace> fallback_face(char32_t cp);

// Loads a glyph of `font` into font.face->face->glyph, with bold and italic simulated; hinted for LCD text,
// which gives every advance, unless `bilevel` asks for the outline hinted for bilevel drawing.
bool load_glyph(const FontData& font, FT_UInt glyph, bool bilevel = false);
// Whole-pixel hinted advance of a glyph (0 when it cannot be loaded).
int glyph_advance(const FontData& font, FT_UInt glyph);
// The glyph of a code point, 0 when the face lacks it; remembered in the font's glyph cache, except
// while a PlainShaping scope lives.
FT_UInt glyph_index(const FontData& font, char32_t cp);
// Whether a PlainShaping scope lives. Callable without the lock.
bool plain_shaping_on();

// Rasterising mode, from the smoothing answer.
enum class RasterMode { Lcd, LcdBgr, Grey, Mono };
RasterMode raster_mode();

// The characters that need shaping (right-to-left and complex scripts, bidi controls).
bool needs_shaping(const char16_t* text, std::size_t n);

}  // namespace detail
}  // namespace gdi

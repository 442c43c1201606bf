// Fonts, shaping and layout. `Fonts` is shared between threads; every method is thread-safe.
// One lock guards FreeType, HarfBuzz, the glyph cache and the atlas, and is held for a whole
// layout, so the same job gives the same galley on any thread. Lock order: Fonts, then a hook's
// own lock; a hook never calls back into Fonts.
#pragma once

#include "text/atlas.h"
#include "text/context_data.h"
#include "text/galley.h"
#include "text/text_job.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace text {

// The toolkit's own name, as log lines and messages that mention it show it.
inline constexpr const char* TOOLKIT_NAME = "imgui";

// Per-face adjustments.
struct FontTweak {
    float scale = 1.0f;            // multiplies the requested size
    float y_offset_factor = 0.0f;  // glyphs move down by this × size ...
    float y_offset = 0.0f;         // ... plus this many points
    bool operator==(const FontTweak&) const = default;
};

// One font file held in memory. Equal when the bytes (by content), index and tweak are equal.
struct FontData {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    std::uint32_t index = 0;  // face in a collection
    FontTweak tweak;
    bool operator==(const FontData& o) const;
};

struct FontDefinitions {
    std::map<std::string, FontData> font_data;                   // keyed by font name
    std::map<FontFamily, std::vector<std::string>> families;     // family -> font names, fallback order

    // "dejavu-sans", "dejavu-sans-bold", "dejavu-sans-mono"; Proportional = [dejavu-sans, dejavu-sans-mono],
    // Monospace = [dejavu-sans-mono, dejavu-sans]. The bytes are compiled into the program.
    static FontDefinitions builtin();
    bool operator==(const FontDefinitions&) const = default;
};

// A face handed over by a font provider; the same fields as a definitions entry.
struct FaceEntry {
    std::string name;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::uint32_t index = 0;
    FontTweak tweak;
};

// Supplies faces for named families the definitions do not hold. Asked once per family on the
// laying-out thread under the Fonts lock; the answer is kept until the definitions change,
// clear_caches() or another provider. An empty answer makes the family fall back to Proportional.
class FontProvider {
public:
    virtual ~FontProvider() = default;
    virtual std::vector<FaceEntry> faces_for(const FontFamily& family) = 0;
    // A face for a character no font of a family has; asked once per character.
    virtual std::optional<FaceEntry> fallback_for(char32_t) { return std::nullopt; }
};

struct GlyphRequest {
    std::string_view text;       // one character, UTF-8
    const FontFamily& family;
    float size_px;               // section size × pixels per point
};

struct GlyphAnswer {
    std::vector<std::uint32_t> rgba_premultiplied;  // width × height pixels, bytes R,G,B,A in memory order
    std::uint32_t width = 0, height = 0;
    float width_f = 0, height_f = 0;                // quad size, pixels
    gfx::Vec2 offset_px;                            // quad's top-left from the pen on the baseline, pixels
    bool flag = false;
    float advance_px = 0;
};

// Draws characters of some families itself. Asked during layout, once per distinct
// (registration, family, size_px in 1/64, character), on the laying-out thread under the Fonts lock.
// No answer: the toolkit shapes and draws that character itself.
class GlyphRasterizer {
public:
    virtual ~GlyphRasterizer() = default;
    virtual std::optional<GlyphAnswer> rasterize(const GlyphRequest& request) = 0;
};

// A rasteriser's image of one character, as the layout places it: its key, its quad from the pen on the
// baseline (points), where it sits in the atlas, and its advance (points).
struct HookedGlyph {
    GlyphKey key;
    gfx::Rect quad;
    gfx::Rect uv;
    float advance = 0;
};

class Fonts {
public:
    // Atlas size: min(2048, max_texture_side) × min(4096, max_texture_side).
    explicit Fonts(FontDefinitions defs, float pixels_per_point = 1.0f, std::uint32_t max_texture_side = 4096);
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // Replaces the fonts unless equal to the current ones; true when they changed (atlas emptied).
    bool set_definitions(FontDefinitions defs);
    FontDefinitions definitions() const;
    float pixels_per_point() const;
    // A different value empties the glyph caches and the atlas.
    void set_pixels_per_point(float ppp);
    // One provider; a new one replaces the old and forgets its answers.
    void register_font_provider(std::shared_ptr<FontProvider> provider);
    // Rasterisers are tried in registration order; a name registered again replaces its rasteriser.
    void register_glyph_rasterizer(std::string name, std::shared_ptr<GlyphRasterizer> rasterizer);

    // Lays a job out. Never fails: unknown families fall back, missing characters get a box.
    GalleyPtr layout(TextJob job) const;
    // The same, answered from a cache of the jobs laid out in this frame or the previous one.
    GalleyPtr layout_cached(TextJob job) const;
    // Unshaped advance of a character in the first font of the family that has it, points.
    float glyph_advance(const FontId& font, char32_t c) const;
    // Ascender − descender + line gap of the family's first font, points.
    float row_height(const FontId& font) const;

    // Forgets every cached glyph, shaping and provider answer and empties the atlas.
    void clear_caches();
    // Forgets the cached layouts not used in this frame or the one before.
    void end_frame(std::uint64_t frame_nr);

    // Atlas state, each read under the lock.
    float atlas_fill_ratio() const;
    std::uint64_t atlas_generation() const;
    AtlasDelta take_atlas_delta();
    // Runs f(const FontAtlas&) under the lock.
    template <class F>
    auto with_atlas(F&& f) const {
        auto guard = lock();
        return f(static_cast<const FontAtlas&>(atlas_ref()));
    }
    // uv rectangle of a glyph image in the current atlas, rasterising it again if needed; for
    // painting a galley whose atlas_generation is older. None when the key no longer resolves.
    std::optional<gfx::Rect> glyph_uv(const GlyphKey& key) const;
    // The image the registered rasterisers give for `c` in `family` at `size_px` device pixels, in the
    // atlas; none when none of them draws it, it has no ink or the atlas has no room for it.
    std::optional<HookedGlyph> hooked_glyph(const FontFamily& family, float size_px, char32_t c) const;

    struct Impl;

private:
    std::unique_lock<std::mutex> lock() const;
    FontAtlas& atlas_ref() const;
    std::unique_ptr<Impl> impl_;
};

// What page layout calls "the GUI context": fonts, scale and shared data.
struct TextContext {
    std::shared_ptr<Fonts> fonts;
    float pixels_per_point = 1.0f;
    std::shared_ptr<ContextData> data;
    // Built-in fonts, no window: for tests, printing and worker threads.
    static TextContext headless(float pixels_per_point = 1.0f);
};

}  // namespace text

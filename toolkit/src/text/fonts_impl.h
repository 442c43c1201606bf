// Inside of Fonts, shared by fonts.cpp and layout.cpp. Everything here runs under Fonts' lock.
#pragma once

#include "text/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace text {

// Glyphs of fonts at a larger size than this (device pixels) are never rasterised: the em of
// such a glyph would not fit the atlas. Their advances come from the font's design units,
// which do not depend on any rasterising size.
inline constexpr float kMaxRasterPx = 1024.0f;

// One loaded face: FreeType for images, HarfBuzz (at a scale of one unit per design unit)
// for cmap, advances and shaping.
class Face {
public:
    Face(std::uint32_t id, FT_Library lib, std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::uint32_t index,
         FontTweak tweak);
    ~Face();
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    bool ok() const { return ft_ != nullptr && hb_font_ != nullptr; }
    std::uint32_t id() const { return id_; }
    // True when this face was made from the same bytes (same buffer), index and tweak.
    bool same_source(const std::vector<std::uint8_t>* bytes, std::uint32_t index, const FontTweak& tweak) const {
        return bytes_.get() == bytes && index_ == index && tweak_ == tweak;
    }
    // Nominal glyph of a character; 0 when the face has none.
    std::uint32_t glyph_for(char32_t c);
    std::int32_t advance_units(std::uint32_t glyph) const { return hb_font_get_glyph_h_advance(hb_font_, glyph); }
    float units_to_pt(float size_pt) const { return size_pt / upem_; }
    hb_font_t* hb_font() const { return hb_font_; }
    FT_Face ft() const { return ft_; }
    const FontTweak& tweak() const { return tweak_; }

    float ascent(float size_pt) const { return ascender_ * size_pt / upem_; }
    float descent(float size_pt) const { return -descender_ * size_pt / upem_; }  // positive below the baseline
    float row_height(float size_pt) const { return height_ * size_pt / upem_; }
    float underline_offset(float size_pt) const { return -underline_position_ * size_pt / upem_; }
    // Glyph for characters no font has: U+25A1, else .notdef.
    std::uint32_t replacement_glyph() const { return replacement_; }
    std::uint32_t space_glyph() const { return space_; }

    // Sets FreeType's size when it differs from the last one; false when FreeType refuses it.
    bool set_raster_size(std::uint32_t size_64);

private:
    std::uint32_t id_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    std::uint32_t index_;
    FontTweak tweak_;
    FT_Face ft_ = nullptr;
    hb_blob_t* hb_blob_ = nullptr;
    hb_face_t* hb_face_ = nullptr;
    hb_font_t* hb_font_ = nullptr;
    float upem_ = 1000, ascender_ = 800, descender_ = -200, height_ = 1000, underline_position_ = -100;
    std::uint32_t replacement_ = 0, space_ = 0;
    std::uint32_t raster_size_64_ = 0;
    std::vector<std::uint32_t> bmp_cmap_;  // lazily filled, kUnknownGlyph = not looked up
};

struct GlyphKeyHash {
    std::size_t operator()(const GlyphKey& k) const {
        std::uint64_t h = (static_cast<std::uint64_t>(k.face) << 32) ^ k.glyph;
        h ^= (static_cast<std::uint64_t>(k.size_64) << 1 | (k.hook ? 1u : 0u)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
};

// Where a glyph image sits in the atlas, and how it is placed from the pen on the baseline.
struct AtlasGlyph {
    bool has_image = false;
    std::uint32_t x = 0, y = 0, w = 0, h = 0;  // atlas pixels
    float left_px = 0, top_px = 0;              // bearing: quad's left-top from the pen, device pixels (y down)
    float width_px = 0, height_px = 0;          // quad size, device pixels
    float left_pt = 0, top_pt = 0, width_pt = 0, height_pt = 0;  // the same in points (ppp is fixed per atlas)
    gfx::Rect uv;                               // normalised
};

// Rasteriser answers of one (registration, family, size): character -> answer id (0 = none).
// Latin-1 sits in a flat table: most text asks for it, once per glyph.
struct HookTable {
    static constexpr std::uint32_t kUnasked = 0xFFFFFFFFu;
    std::array<std::uint32_t, 256> low;
    std::unordered_map<char32_t, std::uint32_t> rest;
    HookTable() { low.fill(kUnasked); }
    std::uint32_t* find(char32_t c) {
        if (c < 256) return low[c] == kUnasked ? nullptr : &low[c];
        auto it = rest.find(c);
        return it == rest.end() ? nullptr : &it->second;
    }
    void set(char32_t c, std::uint32_t id) {
        if (c < 256) low[c] = id;
        else rest[c] = id;
    }
};
struct HookFamilyKey {
    std::uint64_t registration;
    std::string family;  // kind digit + name
    std::uint32_t size_64;
    bool operator==(const HookFamilyKey&) const = default;
};
struct HookFamilyKeyHash {
    std::size_t operator()(const HookFamilyKey& k) const {
        return std::hash<std::string>()(k.family) ^ (k.registration * 0x9E3779B97F4A7C15ull) ^
               (static_cast<std::uint64_t>(k.size_64) << 21);
    }
};

struct LayoutScratch;
struct ScratchDeleter {
    void operator()(LayoutScratch* s) const;
};

struct Fonts::Impl {
    mutable std::mutex mutex;
    FT_Library ft = nullptr;
    FontDefinitions defs;
    float ppp = 1.0f;
    FontAtlas atlas;
    std::uint32_t next_face_id = 1;

    std::map<std::string, std::unique_ptr<Face>> named_faces;            // by font name in defs
    std::vector<std::unique_ptr<Face>> provided_faces;                   // from the provider
    std::map<FontFamily, std::vector<Face*>> family_faces;               // resolved chains
    std::unordered_map<char32_t, Face*> provider_fallbacks;              // nullptr = none
    std::unordered_map<std::uint32_t, Face*> faces_by_id;
    std::shared_ptr<FontProvider> provider;

    struct Rasterizer {
        std::string name;
        std::uint64_t registration;
        std::shared_ptr<GlyphRasterizer> impl;
    };
    std::vector<Rasterizer> rasterizers;
    std::uint64_t next_registration = 1;
    std::unordered_map<HookFamilyKey, HookTable, HookFamilyKeyHash> hook_answers;
    std::unordered_map<std::uint32_t, GlyphAnswer> answers;                // ids are never reused
    std::uint32_t next_answer_id = 1;

    std::unordered_map<GlyphKey, AtlasGlyph, GlyphKeyHash> atlas_glyphs;
    hb_buffer_t* buffer = nullptr;
    std::vector<hb_feature_t> features;
    std::unique_ptr<LayoutScratch, ScratchDeleter> scratch;  // layout's reusable buffers

    // layout_cached
    struct CachedLayout {
        std::shared_ptr<const TextJob> job;
        GalleyPtr galley;
        std::uint64_t last_used = 0;
    };
    mutable std::mutex cache_mutex;
    std::unordered_multimap<std::size_t, CachedLayout> layout_cache;
    std::uint64_t current_frame = 0;

    Impl(FontDefinitions d, float ppp_, std::uint32_t atlas_w, std::uint32_t atlas_h);
    ~Impl();

    void load_definitions();
    void forget_glyphs();  // empties the atlas and every glyph cache
    Face* make_face(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, std::uint32_t index,
                    const FontTweak& tweak, bool provided);
    const std::vector<Face*>& faces_of(const FontFamily& family);
    Face* provider_fallback(char32_t c);
    // The answer tables of every rasteriser, in registration order, for a family and size.
    std::vector<HookTable*> hook_tables(const FontFamily& family, float size_px);
    // Id of the answer of the first rasteriser answering, 0 for none; asks each at most once.
    std::uint32_t hook_glyph(const std::vector<HookTable*>& tables, const FontFamily& family, float size_px, char32_t c);
    // Atlas entry for a glyph, rasterising it on first use; null when the atlas is full.
    const AtlasGlyph* atlas_glyph(const GlyphKey& key, bool& atlas_full);
    GalleyPtr layout(std::shared_ptr<TextJob> job);
};

}  // namespace text

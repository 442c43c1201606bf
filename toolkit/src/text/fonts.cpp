/*
 * Loads font faces through FreeType and HarfBuzz, resolves font families to ordered chains of
 * faces, rasterises glyphs into the shared FontAtlas and caches laid-out text. Fonts is the front
 * used by callers: its methods take impl_->mutex, while the layout cache has its own cache_mutex,
 * so a hit in layout_cached never takes the main lock. Impl owns the faces, named ones from the
 * definitions and provided ones from a FontProvider, along with the per-family chains, the
 * glyph-to-atlas map and the answers of registered GlyphRasterizer hooks. Changing definitions or
 * pixel density, or clearing caches, goes through forget_glyphs, which empties the atlas and the
 * layout cache together.
 */
#include "text/fonts_impl.h"

#include "sys/utf8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace text {

// [SECTION] Face

namespace {
// Marks a cmap slot as not yet looked up. It differs from 0, which records that the face has no
// glyph for the character.
constexpr std::uint32_t kUnknownGlyph = 0xFFFFFFFFu;
}

Face::Face(std::uint32_t id, FT_Library lib, std::shared_ptr<const std::vector<std::uint8_t>> bytes, std::uint32_t index,
           FontTweak tweak)
    : id_(id), bytes_(std::move(bytes)), index_(index), tweak_(tweak) {
    // Without bytes the constructor returns before any FreeType or HarfBuzz object is made.
    if (!bytes_ || bytes_->empty()) return;
    if (FT_New_Memory_Face(lib, bytes_->data(), static_cast<FT_Long>(bytes_->size()), static_cast<FT_Long>(index), &ft_) != 0) {
        ft_ = nullptr;
        return;
    }
    // Only outline faces with a nonzero units-per-em are kept; others are closed again.
    if (!FT_IS_SCALABLE(ft_) || ft_->units_per_EM == 0) {
        FT_Done_Face(ft_);
        ft_ = nullptr;
        return;
    }
    // The blob borrows bytes_ without copying or freeing them, which works because the Face holds
    // the bytes through its shared_ptr for its whole life.
    hb_blob_ = hb_blob_create(reinterpret_cast<const char*>(bytes_->data()), static_cast<unsigned>(bytes_->size()),
                              HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_ = hb_face_create(hb_blob_, index);
    hb_font_ = hb_font_create(hb_face_);
    upem_ = static_cast<float>(ft_->units_per_EM);
    // Advances and positions in design units; callers scale them linearly (unhinted).
    hb_font_set_scale(hb_font_, ft_->units_per_EM, ft_->units_per_EM);
    ascender_ = ft_->ascender;
    descender_ = ft_->descender;
    height_ = ft_->height;
    underline_position_ = ft_->underline_position;
    hb_codepoint_t g = 0;
    // U+25A1 is looked up as the replacement glyph, with 0 when the face lacks it.
    replacement_ = hb_font_get_nominal_glyph(hb_font_, 0x25A1, &g) ? g : 0;
    space_ = hb_font_get_nominal_glyph(hb_font_, 0x20, &g) ? g : 0;
}

// Objects are released in the reverse order of their creation.
Face::~Face() {
    if (hb_font_) hb_font_destroy(hb_font_);
    if (hb_face_) hb_face_destroy(hb_face_);
    if (hb_blob_) hb_blob_destroy(hb_blob_);
    if (ft_) FT_Done_Face(ft_);
}

// Characters below 0x10000 use a table of 65536 slots that is made on first use and filled lazily.
// For example, the first call for 'A' finds the sentinel, asks HarfBuzz and stores the answer.
// Higher characters are looked up on every call. A result of 0 means the face has no glyph.
std::uint32_t Face::glyph_for(char32_t c) {
    if (c < 0x10000) {
        if (bmp_cmap_.empty()) bmp_cmap_.assign(0x10000, kUnknownGlyph);
        std::uint32_t& slot = bmp_cmap_[c];
        if (slot == kUnknownGlyph) {
            hb_codepoint_t g = 0;
            slot = hb_font_get_nominal_glyph(hb_font_, c, &g) ? g : 0;
        }
        return slot;
    }
    hb_codepoint_t g = 0;
    return hb_font_get_nominal_glyph(hb_font_, c, &g) ? g : 0;
}

bool Face::set_raster_size(std::uint32_t size_64) {
    if (size_64 == raster_size_64_) return true;
    // At 72 dpi one point equals one pixel, so size_64 is the pixel size in 26.6 fixed point: 12
    // px is 768.
    if (FT_Set_Char_Size(ft_, 0, static_cast<FT_F26Dot6>(size_64), 72, 72) != 0) {
        // After a failure the stored size is forgotten, so the next request with the same size
        // tries FreeType again.
        raster_size_64_ = 0;
        return false;
    }
    raster_size_64_ = size_64;
    return true;
}

// [SECTION] Fonts::Impl

Fonts::Impl::Impl(FontDefinitions d, float ppp_, std::uint32_t atlas_w, std::uint32_t atlas_h)
    : defs(std::move(d)), ppp(ppp_), atlas(atlas_w, atlas_h) {
    FT_Init_FreeType(&ft);
    buffer = hb_buffer_create();
    // Glyphs stay one per character, in text order: no ligatures, no contextual forms, no joining.
    for (const char* f : {"kern=1", "liga=0", "clig=0", "dlig=0", "calt=0", "rlig=0", "init=0", "medi=0", "fina=0",
                          "isol=0", "med2=0", "fin2=0", "fin3=0"}) {
        hb_feature_t feat;
        if (hb_feature_from_string(f, -1, &feat)) features.push_back(feat);
    }
    // Runs last because building faces needs ft, and forget_glyphs needs the atlas.
    load_definitions();
}

Fonts::Impl::~Impl() {
    // Faces are destroyed before the FreeType library is released.
    family_faces.clear();
    faces_by_id.clear();
    named_faces.clear();
    provided_faces.clear();
    hb_buffer_destroy(buffer);
    if (ft) FT_Done_FreeType(ft);
}

// Returns an existing named or provided face with the same bytes, index and tweak. Otherwise it
// builds a new face, which provided_faces then owns. Unusable bytes give null, and the id they
// used is not handed out again.
Face* Fonts::Impl::make_face(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, std::uint32_t index,
                             const FontTweak& tweak, bool provided) {
    // Providers hand the same font bytes out for many families: one face per source.
    for (const auto& [name, f] : named_faces)
        if (f->same_source(bytes.get(), index, tweak)) return f.get();
    for (const auto& f : provided_faces)
        if (f->same_source(bytes.get(), index, tweak)) return f.get();
    auto face = std::make_unique<Face>(next_face_id++, ft, bytes, index, tweak);
    if (!face->ok()) return nullptr;
    Face* raw = face.get();
    // atlas_glyph finds a face by the id carried in GlyphKey::face through this map.
    faces_by_id[raw->id()] = raw;
    (void)provided;
    provided_faces.push_back(std::move(face));
    return raw;
}

// Chains and maps holding raw Face pointers are cleared before the faces they point to are
// destroyed. next_face_id keeps counting, so an old id never names a new face.
void Fonts::Impl::load_definitions() {
    family_faces.clear();
    provider_fallbacks.clear();
    faces_by_id.clear();
    named_faces.clear();
    provided_faces.clear();
    std::map<std::string, std::unique_ptr<Face>> loaded;
    for (const auto& [name, data] : defs.font_data) {
        auto face = std::make_unique<Face>(next_face_id++, ft, data.bytes, data.index, data.tweak);
        if (!face->ok()) continue;  // unreadable bytes: the family lists simply skip this font
        faces_by_id[face->id()] = face.get();
        loaded.emplace(name, std::move(face));
    }
    named_faces = std::move(loaded);
    forget_glyphs();
}

// Glyph positions refer to the atlas contents, so both are emptied together. The layout cache is
// also cleared under its own lock.
void Fonts::Impl::forget_glyphs() {
    atlas.clear();
    atlas_glyphs.clear();
    std::lock_guard guard(cache_mutex);
    layout_cache.clear();
}

// The result is memoised per family. Families from the definitions list faces by name and skip
// names that failed to load, while a Name family unknown to the definitions is asked of the
// provider. An empty chain takes a copy of the proportional chain, which may itself be empty.
const std::vector<Face*>& Fonts::Impl::faces_of(const FontFamily& family) {
    auto it = family_faces.find(family);
    if (it != family_faces.end()) return it->second;
    std::vector<Face*> chain;
    auto def = defs.families.find(family);
    if (def != defs.families.end()) {
        for (const auto& name : def->second) {
            auto f = named_faces.find(name);
            if (f != named_faces.end()) chain.push_back(f->second.get());
        }
    } else if (family.kind == FontFamily::Kind::Name && provider) {
        for (const auto& entry : provider->faces_for(family)) {
            if (Face* f = make_face(entry.data, entry.index, entry.tweak, true)) chain.push_back(f);
        }
    }
    if (chain.empty() && !(family == FontFamily::proportional())) chain = faces_of(FontFamily::proportional());
    return family_faces.emplace(family, std::move(chain)).first->second;
}

// Caches a null result too, so the provider is asked at most once per character until the caches
// are cleared. A face without a glyph for c counts as no fallback.
Face* Fonts::Impl::provider_fallback(char32_t c) {
    if (!provider) return nullptr;
    auto it = provider_fallbacks.find(c);
    if (it != provider_fallbacks.end()) return it->second;
    Face* face = nullptr;
    if (auto entry = provider->fallback_for(c)) {
        face = make_face(entry->data, entry->index, entry->tweak, true);
        if (face && face->glyph_for(c) == 0) face = nullptr;
    }
    provider_fallbacks.emplace(c, face);
    return face;
}

namespace {
// Converts to 26.6 fixed point: 12.5 px gives 800. NaN, zero and negative sizes give 0, and huge
// sizes saturate.
std::uint32_t to_64(float px) {
    double v = std::round(static_cast<double>(px) * 64.0);
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}
}  // namespace

// Gives one answer table per registered rasterizer, keyed by its registration number, the family's
// kind and name, and the 26.6 size. A missing table is created empty.
std::vector<HookTable*> Fonts::Impl::hook_tables(const FontFamily& family, float size_px) {
    std::vector<HookTable*> tables;
    std::string name = std::to_string(static_cast<int>(family.kind)) + std::string(family.name_view());
    for (const auto& r : rasterizers) tables.push_back(&hook_answers[HookFamilyKey{r.registration, name, to_64(size_px)}]);
    return tables;
}

std::uint32_t Fonts::Impl::hook_glyph(const std::vector<HookTable*>& tables, const FontFamily& family, float size_px,
                                      char32_t c) {
    // Rasterizers are asked in registration order and the first nonzero answer id wins. Each
    // rasterizer's reply for c, including a refusal stored as 0, is remembered, so it is asked
    // once per family and size.
    for (std::size_t i = 0; i < tables.size() && i < rasterizers.size(); ++i) {
        std::uint32_t* known = tables[i]->find(c);
        std::uint32_t id = known ? *known : 0;
        if (!known) {
            std::string s = sys::utf8::encode(c);
            std::optional<GlyphAnswer> answer =
                rasterizers[i].impl->rasterize(GlyphRequest{s, family, static_cast<float>(to_64(size_px)) / 64.0f});
            if (answer) {
                // A malformed answer keeps its advance but shows no image.
                if (static_cast<std::uint64_t>(answer->width) * answer->height != answer->rgba_premultiplied.size()) {
                    answer->width = answer->height = 0;
                    answer->rgba_premultiplied.clear();
                }
                id = next_answer_id++;
                answers.emplace(id, std::move(*answer));
            }
            tables[i]->set(c, id);
        }
        if (id != 0) return id;
    }
    return 0;
}

// Returns the cached glyph, or rasterises and stores it. A glyph without pixels, such as
// whitespace, a failed render or one too large for the atlas, is stored with has_image false so it
// is not retried. The result is null for an unknown key, or when the atlas has no room, in which
// case atlas_full is set and nothing is cached.
const AtlasGlyph* Fonts::Impl::atlas_glyph(const GlyphKey& key, bool& atlas_full) {
    auto it = atlas_glyphs.find(key);
    if (it != atlas_glyphs.end()) return &it->second;
    AtlasGlyph g;
    std::vector<std::uint8_t> rgba;
    if (key.hook) {
        auto found = answers.find(key.face);
        if (found == answers.end()) return nullptr;
        const GlyphAnswer& a = found->second;
        g.left_px = a.offset_px.x;
        g.top_px = a.offset_px.y;
        g.width_px = a.width_f;
        g.height_px = a.height_f;
        g.w = a.width;
        g.h = a.height;
        rgba.resize(static_cast<std::size_t>(g.w) * g.h * 4);
        for (std::size_t i = 0; i < a.rgba_premultiplied.size(); ++i) {
            std::uint8_t px[4];
            std::memcpy(px, &a.rgba_premultiplied[i], 4);
            std::uint8_t alpha = px[3];
            // The atlas holds straight alpha, which is what the renderer's blending expects.
            for (int ch = 0; ch < 3; ++ch) {
                // Reverses premultiplication with rounding: colour 64 at alpha 128 gives (16320 +
                // 64) / 128 = 128. The clamp holds when a colour exceeds its alpha.
                rgba[i * 4 + ch] = alpha == 0 ? 0 : static_cast<std::uint8_t>(std::min(255, (px[ch] * 255 + alpha / 2) / alpha));
            }
            rgba[i * 4 + 3] = alpha;
        }
    } else {
        auto f = faces_by_id.find(key.face);
        if (f == faces_by_id.end()) return nullptr;
        Face* face = f->second;
        // Renders only at a positive size no larger than kMaxRasterPx, with light hinting and
        // embedded bitmaps ignored, producing 8-bit coverage.
        if (key.size_64 > 0 && static_cast<float>(key.size_64) / 64.0f <= kMaxRasterPx && face->set_raster_size(key.size_64) &&
            FT_Load_Glyph(face->ft(), key.glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP) == 0 &&
            FT_Render_Glyph(face->ft()->glyph, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_GlyphSlot slot = face->ft()->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            if (bm.pixel_mode == FT_PIXEL_MODE_GRAY && bm.width > 0 && bm.rows > 0) {
                g.w = bm.width;
                g.h = bm.rows;
                g.left_px = static_cast<float>(slot->bitmap_left);
                // FreeType's bitmap_top counts upward from the baseline, so it is negated into a
                // downward offset.
                g.top_px = -static_cast<float>(slot->bitmap_top);
                g.width_px = static_cast<float>(g.w);
                g.height_px = static_cast<float>(g.h);
                rgba.resize(static_cast<std::size_t>(g.w) * g.h * 4);
                for (unsigned y = 0; y < bm.rows; ++y) {
                    // The signed pitch covers both padded rows and bitmaps stored bottom-up.
                    const unsigned char* src = bm.buffer + static_cast<std::ptrdiff_t>(y) * bm.pitch;
                    for (unsigned x = 0; x < bm.width; ++x) {
                        std::uint8_t* d = &rgba[(static_cast<std::size_t>(y) * g.w + x) * 4];
                        // Coverage becomes alpha over white.
                        d[0] = d[1] = d[2] = 255;
                        d[3] = src[x];
                    }
                }
            }
        }
    }
    // Metrics go from pixels to points: 24 px at 2 pixels per point is 12 pt.
    g.left_pt = g.left_px / ppp;
    g.top_pt = g.top_px / ppp;
    g.width_pt = g.width_px / ppp;
    g.height_pt = g.height_px / ppp;
    // Glyphs at least as wide or tall as the atlas are stored without an image, so they are never
    // mistaken for a full atlas.
    if (g.w > 0 && g.h > 0 && g.w < atlas.width() && g.h < atlas.height()) {
        auto at = atlas.allocate(g.w, g.h);
        if (!at) {
            atlas_full = true;
            return nullptr;
        }
        g.x = at->first;
        g.y = at->second;
        g.has_image = true;
        g.uv = atlas.uv_rect(g.x, g.y, g.w, g.h);
        atlas.write(g.x, g.y, g.w, g.h, rgba.data());
    }
    return &atlas_glyphs.emplace(key, g).first->second;
}

// [SECTION] Fonts

Fonts::Fonts(FontDefinitions defs, float pixels_per_point, std::uint32_t max_texture_side) {
    // The atlas side is at least 64, the width is capped at 2048 and the height at 4096. An
    // invalid density falls back to 1.
    std::uint32_t side = std::max<std::uint32_t>(max_texture_side, 64);
    float ppp = std::isfinite(pixels_per_point) && pixels_per_point > 0 ? pixels_per_point : 1.0f;
    impl_ = std::make_unique<Impl>(std::move(defs), ppp, std::min<std::uint32_t>(2048, side), std::min<std::uint32_t>(4096, side));
}

Fonts::~Fonts() = default;

std::unique_lock<std::mutex> Fonts::lock() const { return std::unique_lock<std::mutex>(impl_->mutex); }
FontAtlas& Fonts::atlas_ref() const { return impl_->atlas; }

bool Fonts::set_definitions(FontDefinitions defs) {
    auto guard = lock();
    // Equal definitions cause no reload unless no named face loaded. The result reports whether a
    // reload happened.
    if (defs == impl_->defs && !impl_->named_faces.empty()) return false;
    impl_->defs = std::move(defs);
    impl_->load_definitions();
    return true;
}

FontDefinitions Fonts::definitions() const {
    auto guard = lock();
    return impl_->defs;
}

float Fonts::pixels_per_point() const {
    auto guard = lock();
    return impl_->ppp;
}

void Fonts::set_pixels_per_point(float ppp) {
    if (!std::isfinite(ppp) || ppp <= 0) return;
    auto guard = lock();
    // Glyphs are rasterised in pixels, so a new density empties the atlas and the layouts.
    if (ppp == impl_->ppp) return;
    impl_->ppp = ppp;
    impl_->forget_glyphs();
}

void Fonts::register_font_provider(std::shared_ptr<FontProvider> provider) {
    auto guard = lock();
    impl_->provider = std::move(provider);
    // Chains and fallbacks are rebuilt from the new provider, while existing provided faces stay
    // available to make_face for reuse.
    impl_->family_faces.clear();
    impl_->provider_fallbacks.clear();
    std::lock_guard cache(impl_->cache_mutex);
    impl_->layout_cache.clear();
}

void Fonts::register_glyph_rasterizer(std::string name, std::shared_ptr<GlyphRasterizer> rasterizer) {
    auto guard = lock();
    // A rasterizer with a known name keeps that position in the order but gets a new registration
    // number, so answers stored under the old one are no longer looked up.
    Impl::Rasterizer r{std::move(name), impl_->next_registration++, std::move(rasterizer)};
    auto it = std::find_if(impl_->rasterizers.begin(), impl_->rasterizers.end(), [&](const auto& e) { return e.name == r.name; });
    if (it != impl_->rasterizers.end()) *it = std::move(r);
    else impl_->rasterizers.push_back(std::move(r));
    std::lock_guard cache(impl_->cache_mutex);
    impl_->layout_cache.clear();
}

GalleyPtr Fonts::layout(TextJob job) const {
    auto guard = lock();
    return impl_->layout(std::make_shared<TextJob>(std::move(job)));
}

GalleyPtr Fonts::layout_cached(TextJob job) const {
    // Jobs in the hash bucket are compared in full, since different jobs can share a hash. A hit
    // refreshes last_used.
    std::size_t h = job.hash();
    {
        std::lock_guard cache(impl_->cache_mutex);
        auto [b, e] = impl_->layout_cache.equal_range(h);
        for (auto it = b; it != e; ++it) {
            if (*it->second.job == job) {
                it->second.last_used = impl_->current_frame;
                return it->second.galley;
            }
        }
    }
    // The key is the job as asked: layout may complete it (a job without sections gets one).
    auto key = std::make_shared<const TextJob>(job);
    // Layout runs without cache_mutex. Two threads that miss at once both lay out and both insert,
    // and later lookups return the first equal entry.
    GalleyPtr g = layout(std::move(job));
    std::lock_guard cache(impl_->cache_mutex);
    impl_->layout_cache.emplace(h, Impl::CachedLayout{std::move(key), g, impl_->current_frame});
    return g;
}

void Fonts::end_frame(std::uint64_t frame_nr) {
    std::lock_guard cache(impl_->cache_mutex);
    for (auto it = impl_->layout_cache.begin(); it != impl_->layout_cache.end();) {
        // Keeps entries used in the ending frame or the one before: end_frame(10) keeps last_used
        // 9 and 10 and erases 8.
        it = it->second.last_used + 1 < frame_nr ? impl_->layout_cache.erase(it) : std::next(it);
    }
    impl_->current_frame = frame_nr + 1;
}

float Fonts::glyph_advance(const FontId& font, char32_t c) const {
    auto guard = lock();
    const auto& chain = impl_->faces_of(font.family);
    for (Face* f : chain) {
        // The first face in the chain that has the glyph supplies its advance, scaled by that
        // face's tweak. With no such face the advance is 0.
        if (std::uint32_t g = f->glyph_for(c)) return f->advance_units(g) * f->units_to_pt(font.size * f->tweak().scale);
    }
    return 0.0f;
}

float Fonts::row_height(const FontId& font) const {
    auto guard = lock();
    const auto& chain = impl_->faces_of(font.family);
    // Only the first face sets the row height. An empty chain falls back to the font size.
    if (chain.empty()) return font.size;
    return chain.front()->row_height(font.size * chain.front()->tweak().scale);
}

void Fonts::clear_caches() {
    auto guard = lock();
    impl_->family_faces.clear();
    impl_->provider_fallbacks.clear();
    // Answer tables and the answers their ids point to are dropped together.
    impl_->hook_answers.clear();
    impl_->answers.clear();
    impl_->forget_glyphs();
}

float Fonts::atlas_fill_ratio() const {
    auto guard = lock();
    return impl_->atlas.fill_ratio();
}

std::uint64_t Fonts::atlas_generation() const {
    auto guard = lock();
    return impl_->atlas.generation();
}

AtlasDelta Fonts::take_atlas_delta() {
    auto guard = lock();
    return impl_->atlas.take_delta();
}

std::optional<gfx::Rect> Fonts::glyph_uv(const GlyphKey& key) const {
    auto guard = lock();
    bool full = false;
    const AtlasGlyph* g = impl_->atlas_glyph(key, full);
    // On a full atlas, everything is emptied, layouts included, and the glyph is tried once more,
    // with a second failure giving none. uvs handed out before this are stale, which the atlas
    // generation shows.
    if (!g && full) {
        impl_->forget_glyphs();
        g = impl_->atlas_glyph(key, full);
    }
    if (!g || !g->has_image) return std::nullopt;
    return impl_->atlas.uv_rect(g->x, g->y, g->w, g->h);
}

std::optional<HookedGlyph> Fonts::hooked_glyph(const FontFamily& family, float size_px, char32_t c) const {
    auto guard = lock();
    Impl& m = *impl_;
    const std::uint32_t id = m.hook_glyph(m.hook_tables(family, size_px), family, size_px, c);
    if (id == 0) return std::nullopt;
    // A hook key carries the answer id in the face slot, with size and glyph left at 0.
    const GlyphKey key{id, 0, 0, true};
    bool full = false;
    const AtlasGlyph* g = m.atlas_glyph(key, full);
    if (!g || !g->has_image) return std::nullopt;
    // Bounds and advance are converted from pixels to points.
    return HookedGlyph{key, gfx::Rect{{g->left_pt, g->top_pt}, {g->left_pt + g->width_pt, g->top_pt + g->height_pt}},
                       m.atlas.uv_rect(g->x, g->y, g->w, g->h), m.answers.at(id).advance_px / m.ppp};
}

TextContext TextContext::headless(float pixels_per_point) {
    TextContext c;
    c.fonts = std::make_shared<Fonts>(FontDefinitions::builtin(), pixels_per_point);
    // The density is read back because Fonts replaces an invalid value with 1.
    c.pixels_per_point = c.fonts->pixels_per_point();
    c.data = std::make_shared<ContextData>();
    return c;
}

}  // namespace text

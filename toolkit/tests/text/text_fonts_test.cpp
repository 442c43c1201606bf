// Fonts as a whole: definitions and their hand-over, the two hooks (with fakes), the glyph
// atlas, huge sizes, the label cache, per-context data and determinism across threads.
#include "text/fonts.h"
#include "text_test_util.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>

using namespace text;
using text_test::rows_text;

namespace {

// Builds a TextFormat for one font id (size in points, family) and colour; other fields keep their
// defaults.
TextFormat format(FontFamily family, float size = 14, gfx::Color32 color = gfx::Color32::BLACK) {
    TextFormat f;
    f.font_id = {size, std::move(family)};
    f.color = color;
    return f;
}

// A job of a single section holding all of s in one format.
TextJob one_line(const std::string& s, FontFamily family, float size = 14) {
    TextJob job;
    job.append(s, 0, format(std::move(family), size));
    return job;
}

// Reads the straight RGBA of atlas pixel (x, y).
std::array<std::uint8_t, 4> atlas_pixel(const Fonts& fonts, gfx::Pos2 uv) {
    // The uv is scaled to the atlas size and truncated; a row past the image height leaves zeros,
    // reading as transparent black.
    return fonts.with_atlas([&](const FontAtlas& a) {
        auto x = static_cast<std::size_t>(uv.x * a.width());
        auto y = static_cast<std::size_t>(uv.y * a.height());
        std::array<std::uint8_t, 4> px{};
        if (y < a.image().height) std::memcpy(px.data(), &a.image().rgba[(y * a.width() + x) * 4], 4);
        return px;
    });
}

// Answers for some characters of one family, counting every question.
class FakeRasterizer : public GlyphRasterizer {
public:
    FakeRasterizer(std::string family, std::u32string chars, float advance_px)
        : family_(std::move(family)), chars_(std::move(chars)), advance_px_(advance_px) {}
    // Records every question, including refused ones, under the lock; it answers only its own
    // family and listed characters, with a 3 × 2 image at offset (1, -5) pixels.
    std::optional<GlyphAnswer> rasterize(const GlyphRequest& r) override {
        std::lock_guard g(mutex_);
        calls.push_back({std::string(r.text), std::string(r.family.name_view()), r.size_px});
        if (r.family.name_view() != family_) return std::nullopt;
        char32_t c = static_cast<unsigned char>(r.text[0]);  // ASCII only in these tests
        if (chars_.find(c) == std::u32string::npos) return std::nullopt;
        GlyphAnswer a;
        a.width = 3;
        a.height = 2;
        a.width_f = 3;
        a.height_f = 2;
        // Premultiplied half-transparent red: straight (255, 0, 0, 128) in the atlas.
        std::uint8_t px[4] = {128, 0, 0, 128};
        std::uint32_t word;
        std::memcpy(&word, px, 4);
        // Six copies of the same premultiplied word, one per pixel of the 3 × 2 image.
        a.rgba_premultiplied.assign(6, word);
        a.offset_px = {1, -5};
        a.advance_px = advance_px_;
        return a;
    }
    struct Call {
        std::string text, family;
        float size_px;
    };
    // Appended by rasterize and inspected by the tests after their layouts return.
    std::vector<Call> calls;

private:
    std::mutex mutex_;
    std::string family_;
    std::u32string chars_;
    float advance_px_;
};

// Answers faces by family name and fallbacks by character from its maps, logging each question in
// asked and asked_chars so tests can count them.
class FakeProvider : public FontProvider {
public:
    std::map<std::string, std::vector<FaceEntry>> faces;
    std::map<char32_t, FaceEntry> fallbacks;
    std::vector<std::string> asked;
    std::vector<char32_t> asked_chars;
    std::vector<FaceEntry> faces_for(const FontFamily& family) override {
        asked.emplace_back(family.name_view());
        auto it = faces.find(std::string(family.name_view()));
        return it == faces.end() ? std::vector<FaceEntry>{} : it->second;
    }
    std::optional<FaceEntry> fallback_for(char32_t c) override {
        asked_chars.push_back(c);
        auto it = fallbacks.find(c);
        if (it == fallbacks.end()) return std::nullopt;
        return it->second;
    }
};

// A FaceEntry from one named font of the definitions: its bytes, collection index and tweak.
FaceEntry entry(const FontDefinitions& d, const std::string& name) {
    const FontData& fd = d.font_data.at(name);
    return {name, fd.bytes, fd.index, fd.tweak};
}

// Advance of glyph k in the first row; at() throws if the galley has fewer rows or glyphs.
float advance(const Galley& g, std::size_t k) { return g.rows.at(0).glyphs.at(k).advance_width; }

}  // namespace

// Each case starts from fresh Fonts that has laid out "abc": a real change must empty the atlas,
// lowering the fill, and raise the generation by exactly one, while equal content in new buffers
// is no change.
TEST(TextFonts, DefinitionsHandOverOnlyWhenDifferent) {
    const FontDefinitions builtin = FontDefinitions::builtin();
    // Deep-copies each font's bytes into a new buffer, so equality must go by content, not by
    // buffer identity.
    auto copy_bytes = [](FontDefinitions d) {  // equal content in other buffers
        for (auto& [name, data] : d.font_data) data.bytes = std::make_shared<const std::vector<std::uint8_t>>(*data.bytes);
        return d;
    };
    struct Case {
        const char* name;
        std::function<FontDefinitions()> make;
        bool changes;
    };
    const std::vector<Case> cases = {
        {"same definitions", [&] { return builtin; }, false},
        {"same bytes in other buffers", [&] { return copy_bytes(builtin); }, false},
        {"another collection index", [&] { auto d = builtin; d.font_data["dejavu-sans"].index = 1; return d; }, true},
        {"another tweak", [&] { auto d = builtin; d.font_data["dejavu-sans"].tweak.scale = 1.1f; return d; }, true},
        {"other bytes", [&] { auto d = builtin; d.font_data["dejavu-sans"].bytes = d.font_data["dejavu-sans-mono"].bytes; return d; }, true},
        {"reordered family", [&] { auto d = builtin; d.families[FontFamily::proportional()] = {"dejavu-sans-mono", "dejavu-sans"}; return d; }, true},
        {"one more family", [&] { auto d = builtin; d.families[FontFamily::named("x")] = {"dejavu-sans"}; return d; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fonts fonts(builtin);
        auto before = fonts.layout(one_line("abc", FontFamily::proportional()));
        std::uint64_t gen = fonts.atlas_generation();
        float fill = fonts.atlas_fill_ratio();
        EXPECT_EQ(fonts.set_definitions(c.make()), c.changes);
        EXPECT_EQ(fonts.atlas_generation(), c.changes ? gen + 1 : gen);
        EXPECT_EQ(fonts.atlas_fill_ratio() < fill, c.changes);
        // Whatever the result, the definitions read back equal those passed in.
        EXPECT_EQ(fonts.definitions() == c.make(), true);
    }
    // A toolkit without fonts takes any definitions.
    Fonts empty(FontDefinitions{});
    // Even empty definitions set over empty ones report a change, and layout still returns every
    // character as a glyph.
    EXPECT_TRUE(empty.set_definitions(FontDefinitions{}));
    auto g = empty.layout(one_line("still laid out", FontFamily::proportional()));
    EXPECT_EQ(text_test::glyph_text(*g), "still laid out");
}

TEST(TextFonts, GlyphRasterizerAnswersReplaceOwnGlyphs) {
    struct Case {
        const char* name;
        float ppp;
        float size;
    };
    // At ppp 2 and size 10, pixel values from the answer are halved: the 20-pixel advance becomes
    // 10 points and requests carry 20 pixels.
    for (const auto& c : std::vector<Case>{{"at 1 pixel per point", 1, 14}, {"at 2 pixels per point", 2, 10}}) {
        SCOPED_TRACE(c.name);
        Fonts fonts(FontDefinitions::builtin(), c.ppp);
        // Draws only 'x' of family "ct-test": a 3 × 2 image advancing 20 pixels.
        auto fake = std::make_shared<FakeRasterizer>("ct-test", U"x", 20.0f);
        fonts.register_glyph_rasterizer("test", fake);
        auto own = fonts.layout(one_line("axa", FontFamily::proportional(), c.size));
        auto g = fonts.layout(one_line("axa", FontFamily::named("ct-test"), c.size));
        // 'x' takes the answer's advance; 'a' is the toolkit's own glyph of the fallback family.
        EXPECT_FLOAT_EQ(advance(*g, 1), 20.0f / c.ppp);
        EXPECT_FLOAT_EQ(advance(*g, 0), advance(*own, 0));
        EXPECT_TRUE(g->rows[0].glyphs[1].key.hook);
        EXPECT_FALSE(g->rows[0].glyphs[0].key.hook);
        // The third glyph starts where the first two end: the own 'a' advance plus 20 / ppp.
        EXPECT_FLOAT_EQ(g->rows[0].glyphs[2].pos.x, advance(*own, 0) + 20.0f / c.ppp);
        // Its quad: answer size over ppp, placed from the pen on the baseline, white, image straight in the atlas.
        const Row& row = g->rows[0];
        auto [b, e] = row.glyph_vertices(1);
        ASSERT_EQ(e - b, 4u);
        const auto& v = row.visuals.mesh.vertices;
        EXPECT_FLOAT_EQ(v[b + 2].pos.x - v[b].pos.x, 3.0f / c.ppp);
        EXPECT_FLOAT_EQ(v[b + 2].pos.y - v[b].pos.y, 2.0f / c.ppp);
        // Checked within one pixel, so rounding of the placement still passes.
        EXPECT_NEAR(v[b].pos.x, row.glyphs[1].pos.x + 1.0f / c.ppp, 1.0f / c.ppp);
        EXPECT_NEAR(v[b].pos.y, row.glyphs[1].pos.y - 5.0f / c.ppp, 1.0f / c.ppp);
        EXPECT_EQ(v[b].color, gfx::Color32::WHITE);
        gfx::Pos2 centre{(v[b].uv.x + v[b + 2].uv.x) * 0.5f, (v[b].uv.y + v[b + 2].uv.y) * 0.5f};
        // The premultiplied (128, 0, 0, 128) answer reads back straight as (255, 0, 0, 128), since
        // 128 × 255 / 128 = 255.
        EXPECT_EQ(atlas_pixel(fonts, centre), (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
        // Asked once per distinct (family, size, character), with the size in pixels.
        std::size_t asked = fake->calls.size();
        // Refusals count too: the proportional layout asked for 'a' and 'x' and was refused, then
        // "ct-test" asked for both again.
        EXPECT_EQ(asked, 2u + 2u);  // "a" and "x" for each family
        for (const auto& call : fake->calls) EXPECT_FLOAT_EQ(call.size_px, c.size * c.ppp);
        fonts.layout(one_line("xaax", FontFamily::named("ct-test"), c.size));
        // Repeats at the same size reuse the kept answers; one point larger is a new size and asks
        // again for 'x'.
        EXPECT_EQ(fake->calls.size(), asked);
        fonts.layout(one_line("x", FontFamily::named("ct-test"), c.size + 1));
        EXPECT_EQ(fake->calls.size(), asked + 1);
    }
}

// One character's image asked for directly: the same key, quad and advance a layout gives it, asked of the
// rasteriser once; nothing for a character or family no rasteriser draws, or an answer without pixels.
TEST(TextFonts, HookedGlyphIsTheImageALayoutWouldPlace) {
    // hooked_glyph takes the size in pixels (28 at ppp 2) while the layout took 14 points, and
    // both reach the same kept answer.
    for (const float ppp : {1.0f, 2.0f}) {
        SCOPED_TRACE(ppp);
        Fonts fonts(FontDefinitions::builtin(), ppp);
        auto fake = std::make_shared<FakeRasterizer>("ct-test", U"xy", 20.0f);
        fonts.register_glyph_rasterizer("test", fake);
        const auto g = fonts.layout(one_line("x", FontFamily::named("ct-test"), 14));
        const auto hooked = fonts.hooked_glyph(FontFamily::named("ct-test"), 14 * ppp, U'x');
        ASSERT_TRUE(hooked);
        // The layout's question stays the only one: hooked_glyph reused its answer.
        EXPECT_EQ(fake->calls.size(), 1u) << "the layout's answer is kept";
        const Row& row = g->rows[0];
        EXPECT_EQ(hooked->key, row.glyphs[0].key);
        EXPECT_FLOAT_EQ(hooked->advance, 20.0f / ppp);
        const auto& v = row.visuals.mesh.vertices;
        // The quad is relative to the pen on the baseline: the (1, -5) pixel offset divided by
        // ppp.
        EXPECT_FLOAT_EQ(hooked->quad.min.x, 1.0f / ppp);
        EXPECT_FLOAT_EQ(hooked->quad.min.y, -5.0f / ppp);
        EXPECT_FLOAT_EQ(hooked->quad.width(), v[2].pos.x - v[0].pos.x);
        EXPECT_FLOAT_EQ(hooked->quad.height(), v[2].pos.y - v[0].pos.y);
        EXPECT_EQ(hooked->uv.min, v[0].uv);
        EXPECT_EQ(hooked->uv.max, v[2].uv);
        // A character not laid out yet is asked for and put in the atlas.
        const auto y = fonts.hooked_glyph(FontFamily::named("ct-test"), 14 * ppp, U'y');
        ASSERT_TRUE(y);
        EXPECT_EQ(fake->calls.size(), 2u);
        EXPECT_NE(y->key, hooked->key);
        EXPECT_EQ(atlas_pixel(fonts, {(y->uv.min.x + y->uv.max.x) / 2, (y->uv.min.y + y->uv.max.y) / 2}),
                  (std::array<std::uint8_t, 4>{255, 0, 0, 128}));
        // 'z' is refused by the fake, nothing answers "other", and the proportional family is
        // refused by name, so each gives nothing.
        EXPECT_FALSE(fonts.hooked_glyph(FontFamily::named("ct-test"), 14 * ppp, U'z'));
        EXPECT_FALSE(fonts.hooked_glyph(FontFamily::named("other"), 14 * ppp, U'x'));
        EXPECT_FALSE(fonts.hooked_glyph(FontFamily::proportional(), 14 * ppp, U'x'));
    }
    // An answer with an advance and no pixels (a space) has no image to place.
    Fonts fonts(FontDefinitions::builtin());
    // Answers every request with an advance and no pixels.
    class Blank : public GlyphRasterizer {
    public:
        std::optional<GlyphAnswer> rasterize(const GlyphRequest&) override {
            GlyphAnswer a;
            a.advance_px = 4;
            return a;
        }
    };
    fonts.register_glyph_rasterizer("blank", std::make_shared<Blank>());
    // Blank answers any family, yet its answer has no pixels, so no glyph is returned.
    EXPECT_FALSE(fonts.hooked_glyph(FontFamily::named("ct-test"), 14, U' '));
}

// silent refuses everything, so the own glyph remains; once wide is registered its 30-pixel answer
// replaces it.
TEST(TextFonts, GlyphRasterizersInRegistrationOrder) {
    Fonts fonts(FontDefinitions::builtin());
    auto silent = std::make_shared<FakeRasterizer>("nobody", U"", 0.0f);
    auto wide = std::make_shared<FakeRasterizer>("ct", U"m", 30.0f);
    auto narrow = std::make_shared<FakeRasterizer>("ct", U"m", 5.0f);
    auto own = fonts.layout(one_line("m", FontFamily::named("ct")));
    fonts.register_glyph_rasterizer("first", silent);
    EXPECT_FLOAT_EQ(advance(*fonts.layout(one_line("m", FontFamily::named("ct"))), 0), advance(*own, 0));
    fonts.register_glyph_rasterizer("second", wide);
    EXPECT_FLOAT_EQ(advance(*fonts.layout(one_line("m", FontFamily::named("ct"))), 0), 30.0f);
    // The first registration answering wins; replacing it under its own name keeps its place.
    fonts.register_glyph_rasterizer("first", narrow);
    EXPECT_FLOAT_EQ(advance(*fonts.layout(one_line("m", FontFamily::named("ct"))), 0), 5.0f);
    // silent's calls come from the layouts before its name was taken over by narrow.
    EXPECT_FALSE(silent->calls.empty());
}

// The provider is asked only for named families; its faces serve that family, an empty answer
// falls back to proportional, and answers are kept until clear_caches.
TEST(TextFonts, FontProviderSuppliesUnknownFamilies) {
    const FontDefinitions builtin = FontDefinitions::builtin();
    Fonts fonts(builtin);
    auto provider = std::make_shared<FakeProvider>();
    // "my-mono" gets the monospace bytes, so its layout must match the monospace one glyph for
    // glyph.
    provider->faces["my-mono"] = {entry(builtin, "dejavu-sans-mono")};
    fonts.register_font_provider(provider);
    auto mono = fonts.layout(one_line("il", FontFamily::monospace()));
    auto prop = fonts.layout(one_line("il", FontFamily::proportional()));
    struct Case {
        const char* name;
        FontFamily family;
        const Galley* like;
        bool asks;
    };
    const std::vector<Case> cases = {
        {"provided faces", FontFamily::named("my-mono"), mono.get(), true},
        {"empty answer falls back to proportional", FontFamily::named("unknown"), prop.get(), true},
        {"unnamed families never reach the provider", FontFamily::monospace(), mono.get(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        provider->asked.clear();
        auto g = fonts.layout(one_line("il", c.family));
        EXPECT_FLOAT_EQ(advance(*g, 0), advance(*c.like, 0));
        EXPECT_FLOAT_EQ(advance(*g, 1), advance(*c.like, 1));
        // Faces from the same bytes are one face: same glyph keys, one atlas image.
        EXPECT_EQ(g->rows[0].glyphs[0].key, c.like->rows[0].glyphs[0].key);
        // One question per named family, and laying out the same family again asks no more.
        EXPECT_EQ(provider->asked.size(), c.asks ? 1u : 0u);
        fonts.layout(one_line("il", c.family));  // answers are kept
        EXPECT_EQ(provider->asked.size(), c.asks ? 1u : 0u);
    }
    // Forgotten by clear_caches: asked again.
    provider->asked.clear();
    // clear_caches forgets kept provider answers as well as the atlas.
    fonts.clear_caches();
    fonts.layout(one_line("il", FontFamily::named("my-mono")));
    EXPECT_EQ(provider->asked.size(), 1u);
}

TEST(TextFonts, FontProviderFallbackForMissingCharacters) {
    // Definitions with the monospace face only; U+01C4 exists in the proportional face alone.
    const FontDefinitions builtin = FontDefinitions::builtin();
    FontDefinitions mono_only;
    // The proportional family holds only the monospace face, so U+01C4 has no glyph of its own
    // until the provider's fallback supplies one.
    mono_only.font_data["m"] = builtin.font_data.at("dejavu-sans-mono");
    mono_only.families[FontFamily::proportional()] = {"m"};
    Fonts reference(builtin);
    float expected = reference.glyph_advance({14, FontFamily::proportional()}, U'\u01C4');
    ASSERT_GT(expected, 0);

    Fonts fonts(mono_only);
    // Laid out with no provider, so its glyph for U+01C4 comes from the monospace-only
    // definitions; the fallback glyph's face must differ.
    auto box = fonts.layout(one_line("\u01C4", FontFamily::proportional()));
    auto provider = std::make_shared<FakeProvider>();
    provider->fallbacks[U'\u01C4'] = entry(builtin, "dejavu-sans");
    fonts.register_font_provider(provider);
    auto g = fonts.layout(one_line("a\u01C4\u01C4", FontFamily::proportional()));
    EXPECT_FLOAT_EQ(advance(*g, 1), expected);
    EXPECT_NE(g->rows[0].glyphs[1].key.face, box->rows[0].glyphs[0].key.face);
    // Asked once for U+01C4 although it appears twice, and never for 'a', which the monospace face
    // has.
    EXPECT_EQ(provider->asked_chars, std::vector<char32_t>{U'\u01C4'});
}

// take_atlas_delta hands out atlas pixels changed since the last call: the first is whole, later
// ones cover only new glyphs, and an empty image means nothing was added.
TEST(TextFonts, AtlasFillGenerationAndDelta) {
    Fonts fonts(FontDefinitions::builtin());
    AtlasDelta first = fonts.take_atlas_delta();
    EXPECT_TRUE(first.whole);
    EXPECT_TRUE(fonts.take_atlas_delta().image.rgba.empty());  // nothing new
    float fill = fonts.atlas_fill_ratio();
    std::uint64_t gen = fonts.atlas_generation();
    for (float size : {10.0f, 20.0f, 40.0f, 80.0f}) {
        auto g = fonts.layout(one_line("Quorvin glyphs 0123456789", FontFamily::proportional(), size));
        EXPECT_GE(fonts.atlas_fill_ratio(), fill);
        fill = fonts.atlas_fill_ratio();
        AtlasDelta d = fonts.take_atlas_delta();
        EXPECT_FALSE(d.whole);
        ASSERT_FALSE(d.image.rgba.empty());
        // The delta covers every new glyph quad's pixels.
        for (const auto& v : g->rows[0].visuals.mesh.vertices) {
            // The uv is scaled by the atlas dimensions this check uses (2048 wide, 4096 high) and
            // must lie within the delta's pixel rectangle, to a thousandth of a pixel.
            float x = v.uv.x * 2048, y = v.uv.y * 4096;
            EXPECT_GE(x, d.x - 1e-3);
            EXPECT_GE(y, d.y - 1e-3);
            EXPECT_LE(x, d.x + d.image.width + 1e-3);
            EXPECT_LE(y, d.y + d.image.height + 1e-3);
        }
    }
    // The delta carries the atlas pixels themselves.
    fonts.layout(one_line("W", FontFamily::proportional(), 33));
    AtlasDelta d = fonts.take_atlas_delta();
    ASSERT_GT(d.image.width, 0u);
    std::size_t differing = fonts.with_atlas([&](const FontAtlas& a) {
        std::size_t n = 0;
        for (std::uint32_t y = 0; y < d.image.height; ++y)
            for (std::uint32_t x = 0; x < d.image.width * 4; ++x)
                n += d.image.rgba[y * d.image.width * 4 + x] != a.image().rgba[((d.y + y) * a.width() + d.x) * 4 + x];
        return n;
    });
    EXPECT_EQ(differing, 0u);
    fill = fonts.atlas_fill_ratio();
    // The same glyphs again add nothing.
    fonts.layout(one_line("Quorvin glyphs 0123456789", FontFamily::proportional(), 40));
    EXPECT_EQ(fonts.atlas_fill_ratio(), fill);
    // Adding glyphs keeps the generation; only emptying the atlas or a new scale raises it.
    EXPECT_EQ(fonts.atlas_generation(), gen);
    // Emptying: the ratio drops, the generation grows, the next delta is whole.
    fonts.clear_caches();
    EXPECT_LT(fonts.atlas_fill_ratio(), fill);
    EXPECT_EQ(fonts.atlas_generation(), gen + 1);
    EXPECT_TRUE(fonts.take_atlas_delta().whole);
    fonts.set_pixels_per_point(2.0f);
    EXPECT_EQ(fonts.atlas_generation(), gen + 2);
    // Setting the same scale again changes nothing.
    fonts.set_pixels_per_point(2.0f);
    EXPECT_EQ(fonts.atlas_generation(), gen + 2);
}

TEST(TextFonts, FullAtlasIsEmptiedAndStaleGalleysResolveAgain) {
    // A 128 × 128 atlas holds about sixteen 40-point glyphs: eighteen do not fit, ten do.
    Fonts fonts(FontDefinitions::builtin(), 1.0f, 128);
    auto old = fonts.layout(one_line("abcdefgh", FontFamily::proportional(), 40));
    std::uint64_t gen = fonts.atlas_generation();
    auto g = fonts.layout(one_line("ABCDEFGHIJ", FontFamily::proportional(), 40));
    // Ten more 40-point glyphs do not fit beside the first eight, so the atlas is emptied and
    // refilled; the new galley carries the new generation and the old one an earlier value.
    EXPECT_GT(fonts.atlas_generation(), gen);
    EXPECT_EQ(g->atlas_generation, fonts.atlas_generation());
    EXPECT_LT(old->atlas_generation, g->atlas_generation);
    // Every quad of the new galley samples ink of the current atlas.
    auto has_ink = [&](gfx::Rect uv) {
        return fonts.with_atlas([&](const FontAtlas& a) {
            for (auto y = static_cast<std::size_t>(uv.min.y * a.height()); y < uv.max.y * a.height(); ++y)
                for (auto x = static_cast<std::size_t>(uv.min.x * a.width()); x < uv.max.x * a.width(); ++x)
                    if (y < a.image().height && a.image().rgba[(y * a.width() + x) * 4 + 3] > 0) return true;
            return false;
        });
    };
    const Row& row = g->rows[0];
    std::size_t quads = 0;
    for (std::size_t k = 0; k < row.glyphs.size(); ++k) {
        auto [b, e] = row.glyph_vertices(k);
        // Glyphs without vertices are skipped here, yet the count below must equal all glyphs, so
        // each of the ten letters has a quad.
        if (b == e) continue;
        ++quads;
        EXPECT_TRUE(has_ink({row.visuals.mesh.vertices[b].uv, row.visuals.mesh.vertices[b + 2].uv})) << k;
    }
    EXPECT_EQ(quads, row.glyphs.size());
    // The stale galley's glyphs are found again by key.
    for (const auto& gl : old->rows[0].glyphs) {
        // glyph_uv finds each old key in the current atlas, and its region holds ink although the
        // atlas was emptied after the old galley was laid out.
        auto uv = fonts.glyph_uv(gl.key);
        ASSERT_TRUE(uv.has_value());
        EXPECT_TRUE(has_ink(*uv));
    }
}

// Very large glyphs are measured but get no quad and no atlas growth: 50000 and 80000 points at
// ppp 1, and 600 points at ppp 2; 100 points at ppp 1 is drawn.
TEST(TextFonts, HugeSizesMeasureButNeverRasterise) {
    Fonts fonts(FontDefinitions::builtin());
    // Advances at 1 point, so the expected advance at size s is s times these.
    const float per_point_em = fonts.glyph_advance({1, FontFamily::proportional()}, U'\u2003');
    const float per_point_m = fonts.glyph_advance({1, FontFamily::proportional()}, U'M');
    struct Case {
        const char* name;
        float size, ppp;
        std::string text;
        float per_point;
        bool rasterised;
    };
    const std::vector<Case> cases = {
        {"image carrier of 50000 points", 50000, 1, "\u2003", per_point_em, false},
        {"visible glyph of 80000 points", 80000, 1, "M", per_point_m, false},
        {"600 points at 2 pixels per point", 600, 2, "M", per_point_m, false},
        {"ordinary size is drawn", 100, 1, "M", per_point_m, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fonts.set_pixels_per_point(c.ppp);
        fonts.layout(one_line("ab", FontFamily::proportional()));
        float fill = fonts.atlas_fill_ratio();
        TextJob job;
        job.append("a", 0, format(FontFamily::proportional()));
        // The large run sits between 'a' and 'b', so the check below also sees 'b' placed right
        // after it.
        job.append(c.text, 0, format(FontFamily::named("quorvin-sans"), c.size));
        job.append("b", 0, format(FontFamily::proportional()));
        auto g = fonts.layout(job);
        ASSERT_EQ(g->rows[0].glyphs.size(), 3u);
        // Tolerance of 1e-5 of the expected advance, relative so the huge sizes are judged fairly.
        EXPECT_NEAR(advance(*g, 1), c.per_point * c.size, c.per_point * c.size * 1e-5);
        EXPECT_NEAR(g->rows[0].glyphs[2].pos.x, g->rows[0].glyphs[1].max_x(), 1e-2);
        auto [b, e] = g->rows[0].glyph_vertices(1);
        EXPECT_EQ(e > b, c.rasterised);
        // Drawing a 100-point M must raise the fill by more than 0.002; the huge cases must not.
        EXPECT_EQ(fonts.atlas_fill_ratio() > fill + 0.002f, c.rasterised);
        // Even the huge sizes give a finite galley bottom.
        EXPECT_TRUE(std::isfinite(g->rect.max.y));
    }
}

// layout_cached keys on the whole job: the same job returns the same pointer, a different text
// another galley.
TEST(TextFonts, CachedLayoutsLiveWhileUsed) {
    Fonts fonts(FontDefinitions::builtin());
    TextJob a = TextJob::simple("label", {14, FontFamily::proportional()}, gfx::Color32::BLACK, 100);
    TextJob b = a;
    b.text = "other";
    // The section's byte range follows the new text; "other" is 5 bytes like "label".
    b.sections[0].byte_range.end = 5;
    auto ga = fonts.layout_cached(a);
    EXPECT_EQ(fonts.layout_cached(a), ga);
    EXPECT_NE(fonts.layout_cached(b), ga);
    EXPECT_TRUE(text_test::same_galley(*ga, *fonts.layout(a)));
    // Used again after end_frame(1), the galley is kept; after end_frame(2) through end_frame(4)
    // without use it is dropped.
    fonts.end_frame(0);
    fonts.end_frame(1);
    EXPECT_EQ(fonts.layout_cached(a), ga) << "used in the previous frame: kept";
    fonts.end_frame(2);
    fonts.end_frame(3);
    fonts.end_frame(4);
    EXPECT_NE(fonts.layout_cached(a), ga) << "unused for frames: laid out again";
    // A job without sections is completed by layout, and still found again.
    TextJob bare;
    bare.text = "bare";
    auto gb = fonts.layout_cached(bare);
    EXPECT_EQ(fonts.layout_cached(bare), gb);
    auto again = fonts.layout_cached(a);
    fonts.clear_caches();
    // clear_caches empties the atlas, so galleys pointing into it are dropped from the cache too.
    EXPECT_NE(fonts.layout_cached(a), again) << "emptied atlas: cached galleys dropped";
}

// Four threads lay the job out on one shared Fonts, and four each build their own; all eight must
// equal the reference, atlas coordinates included.
TEST(TextFonts, SameJobSameGalleyOnAnyThread) {
    TextJob job;
    TextFormat body = format(FontFamily::proportional(), 14);
    TextFormat big = format(FontFamily::proportional(), 22);
    big.italics = true;
    big.underline = {1, gfx::Color32::from_rgb(200, 0, 0)};
    // Mixes right-to-left scripts, a combining accent, CJK, a tab and an indented first section so
    // many layout paths run.
    job.append("Mixed sizes, שָׁלוֹם, السلام, e\u0301, 日本, tabs\tand ", 12, body);
    job.append("a bigger italic run ", 0, big);
    job.append("and the rest of a paragraph that wraps over several rows.\nSecond paragraph.", 0, body);
    // Wraps at 160 points with justification; the reference must have more than three rows.
    job.wrap.max_width = 160;
    job.justify = true;

    auto shared = std::make_shared<Fonts>(FontDefinitions::builtin(), 1.5f);
    GalleyPtr reference = shared->layout(job);
    std::vector<GalleyPtr> results(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
        // results is sized in advance and thread t writes only slots t and 4 + t.
        threads.emplace_back([&, t] {
            results[t] = shared->layout(job);
            // A fresh Fonts per thread fills its atlas in the same order: same uvs too.
            Fonts own(FontDefinitions::builtin(), 1.5f);
            results[4 + t] = own.layout(job);
        });
    }
    for (auto& th : threads) th.join();
    ASSERT_GT(reference->rows.size(), 3u);
    for (std::size_t t = 0; t < results.size(); ++t) EXPECT_TRUE(text_test::same_galley(*reference, *results[t])) << t;
}

// Values are stored by numeric id and read back only under the type stored; the third insert
// argument marks an entry temporary, so clear_temporary drops it.
TEST(TextFonts, ContextDataHoldsTypedSharedValues) {
    TextContext ctx = TextContext::headless(2.0f);
    EXPECT_FLOAT_EQ(ctx.pixels_per_point, 2.0f);
    ContextData& data = *ctx.data;
    data.insert(1, std::make_shared<int>(7));
    data.insert(2, std::make_shared<std::string>("state"), true);
    struct Case {
        const char* name;
        std::function<bool()> check;
    };
    const std::vector<Case> cases = {
        {"typed read", [&] { return data.get<int>(1) && *data.get<int>(1) == 7; }},
        {"other type reads nothing", [&] { return data.get<std::string>(1) == nullptr; }},
        {"missing id reads nothing", [&] { return data.get<int>(3) == nullptr; }},
        {"temporary present before clearing", [&] { return data.get<std::string>(2) != nullptr; }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.check()) << c.name;
    data.clear_temporary();
    EXPECT_EQ(data.get<std::string>(2), nullptr);
    EXPECT_NE(data.get<int>(1), nullptr);
    // Readers and a writer at once; a reader keeps its value after removal.
    auto held = data.get<int>(1);
    std::atomic<int> seen{0};
    std::vector<std::thread> th;
    // Four readers read id 1 while one writer replaces it 200 times with values 1 to 200, so every
    // value read is positive.
    for (int t = 0; t < 4; ++t)
        th.emplace_back([&] {
            for (int i = 0; i < 200; ++i)
                if (auto v = data.get<int>(1)) seen += *v > 0;
        });
    th.emplace_back([&] {
        for (int i = 0; i < 200; ++i) data.write([&](ContextData::Map& m) { m.insert(1, std::make_shared<int>(i + 1)); });
    });
    for (auto& t : th) t.join();
    EXPECT_GT(seen.load(), 0);
    EXPECT_TRUE(data.remove(1));
    // held keeps the first int alive after it was replaced and removed; the second remove finds
    // nothing.
    EXPECT_EQ(*held, 7);
    EXPECT_FALSE(data.remove(1));
}

// A face tweak scales advances or moves quads down, and letter spacing adds a fixed amount to each
// advance.
TEST(TextFonts, FaceTweaksAndLetterSpacing) {
    const FontDefinitions builtin = FontDefinitions::builtin();
    Fonts plain(builtin);
    auto base = plain.layout(one_line("Hm", FontFamily::proportional(), 20));
    auto quad_top = [](const Galley& g, std::size_t k) {
        auto [b, e] = g.rows[0].glyph_vertices(k);
        return e > b ? g.rows[0].visuals.mesh.vertices[b].pos.y : NAN;
    };
    struct Case {
        const char* name;
        FontTweak tweak;
        float spacing;
        float advance_factor, advance_extra, quad_shift;
    };
    // Tweaks read as scale, shift as a share of the size, shift in points: 0.25 of 20 points gives
    // the 5-point shift, and NaN skips the quad check for the scaled face.
    const std::vector<Case> cases = {
        {"no tweak", {}, 0, 1, 0, 0},
        {"scaled face", {1.5f, 0, 0}, 0, 1.5f, 0, NAN},
        {"moved down by points", {1, 0, 3}, 0, 1, 0, 3},
        {"moved down by a share of the size", {1, 0.25f, 0}, 0, 1, 0, 5},
        {"letter spacing", {}, 2.5f, 1, 2.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FontDefinitions d = builtin;
        d.font_data["dejavu-sans"].tweak = c.tweak;
        Fonts fonts(d);
        TextJob job = one_line("Hm", FontFamily::proportional(), 20);
        job.sections[0].format.extra_letter_spacing = c.spacing;
        auto g = fonts.layout(job);
        for (std::size_t k = 0; k < 2; ++k) {
            EXPECT_NEAR(advance(*g, k), advance(*base, k) * c.advance_factor + c.advance_extra, 1e-3);
            if (!std::isnan(c.quad_shift)) {
                EXPECT_FLOAT_EQ(quad_top(*g, k) - quad_top(*base, k), c.quad_shift);
            }
        }
        // The second glyph starts where the first ends, spacing included.
        EXPECT_NEAR(g->rows[0].glyphs[1].pos.x, g->rows[0].glyphs[0].max_x(), 1e-3);
    }
}

TEST(TextFonts, EarlierJobsLeaveNoTrace) {
    // Jobs of other shapes in between (more paragraphs, marks with offsets, tabs, elision)
    // must not change how a job is laid out.
    auto job_of = [](const std::string& s, float width, std::uint32_t rows) {
        TextJob j = TextJob::simple(s, {15, FontFamily::proportional()}, gfx::Color32::BLACK, width);
        j.wrap.max_rows = rows;
        return j;
    };
    const std::vector<TextJob> jobs = {
        job_of("plain words that wrap over a few rows of text", 90, UINT32_MAX),
        job_of("x\u0301y\u0323q\u0308\rשָׁלוֹם\nעוֹלָם\n\n\ta\tb\nmore\nand more", 60, UINT32_MAX),
        job_of("elided long text cut into a single row with an ellipsis", 80, 1),
        job_of("", 50, UINT32_MAX),
    };
    Fonts fonts(FontDefinitions::builtin());
    std::vector<GalleyPtr> first;
    for (const auto& j : jobs) first.push_back(fonts.layout(j));
    for (int round = 0; round < 2; ++round) {
        // Lays the jobs out in reverse, twice, so each follows different earlier jobs than the
        // first time.
        for (std::size_t i = jobs.size(); i-- > 0;) {
            auto again = fonts.layout(jobs[i]);
            EXPECT_TRUE(text_test::same_galley(*first[i], *again)) << "job " << i << " round " << round;
        }
    }
}

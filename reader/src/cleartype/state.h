// The shared GDI side of the ClearType text path: the memory device context with its font cache and the
// private font files it loaded, the toolkit face provider for variant families, and the reference-counted
// object that ties both to the toolkit's context.
#pragma once

#include "config/font_faces.h"
#include "gdi/gdi.h"
#include "layout/fonts.h"
#include "layout/variant_measure.h"
#include "text/fonts.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

namespace cleartype {

using layout::FACE_COUNT;  // 4 slots × 4 styles, slot × 4 + style

// The family a slot uses when the user chose nothing else: the face setting's defaults.
inline const std::array<std::string, 4> DEFAULT_SLOT_FAMILIES = config::FontFaces{}.names;
// The pitch-and-family byte of every GDI font of a slot (printing uses the same four).
inline constexpr std::array<std::uint8_t, 4> SLOT_PITCH_AND_FAMILY = {0x40, 0x10, 0x20, 0x31};

// Selects an object into a DC and puts the previous object of its kind back when it goes.
class Selected {
public:
    Selected(::gdi::Dc dc, ::gdi::Object obj) : dc_(dc), previous_(::gdi::select_object(dc, obj)) {}
    ~Selected() {
        if (previous_) ::gdi::select_object(dc_, previous_);
    }
    Selected(const Selected&) = delete;
    Selected& operator=(const Selected&) = delete;
    // False when the selection failed (nothing to put back).
    explicit operator bool() const { return static_cast<bool>(previous_); }

private:
    ::gdi::Dc dc_;
    ::gdi::Object previous_;
};

// A cached GDI font and its metrics at its pixel size.
struct GdiFont {
    ::gdi::Font font;
    std::int32_t ascent = 0;
    std::int32_t descent = 0;
};

// The GDI state of one successful set-up. It owns its device context, its cached fonts and its share of the
// privately added font files, and gives them all back when destroyed. Whoever uses it holds the mutex of the
// ClearTypeShared it lives in for the whole GDI sequence.
class GdiState {
public:
    static constexpr std::size_t MAX_CACHED_FONTS = 256;

    // Takes ownership of `dc` (a memory DC) and sets it to a transparent background and baseline alignment
    // for its whole life.
    GdiState(::gdi::Dc dc, config::FontFaces families);
    // Deletes the cached fonts, removes this state's private font files, then deletes the device context.
    ~GdiState();
    GdiState(const GdiState&) = delete;
    GdiState& operator=(const GdiState&) = delete;

    // The font of a face at `size` pixels, from the cache or made on a miss. None for a size of 0 or above 400,
    // a face GDI does not draw, or a font GDI cannot make. The font stays the cache's: select it, never delete it.
    std::optional<GdiFont> font(std::uint8_t slot, std::uint8_t style, std::uint32_t size);
    // The LOGFONT of every font of a face: `font` makes its fonts with it, and so does the face check.
    ::gdi::LogFont log_font(std::uint8_t slot, std::uint8_t style, std::uint32_t size) const;
    // Takes a font made from log_font(slot, style, size) into the cache, so that its face stays open for
    // every later font of it; a font already cached there is kept and `made` deleted.
    void keep(std::uint8_t slot, std::uint8_t style, std::uint32_t size, GdiFont made);

    ::gdi::Dc dc() const { return dc_; }
    std::size_t cached_fonts() const { return font_cache_.size(); }

    std::vector<std::filesystem::path> added_files;  // added privately by this state, each once
    std::array<bool, FACE_COUNT> face_ok{};          // GDI draws the face under its family name
    config::FontFaces families;                      // the Windows family of each slot

private:
    struct FontKey {
        std::uint64_t slot = 0;
        std::uint64_t style = 0;
        std::uint32_t size = 0;
        friend bool operator==(const FontKey&, const FontKey&) = default;
    };
    // Keyed per state with random keys, so no fixed set of sizes collides everywhere.
    struct KeyedHash {
        std::uint64_t k0 = 0, k1 = 0;
        std::size_t operator()(const FontKey& k) const;
    };
    void clear_fonts();

    ::gdi::Dc dc_;
    std::unordered_map<FontKey, GdiFont, KeyedHash> font_cache_;
};

// The toolkit's faces of each of the 16 slot families, handed out for the ClearType variant families so that
// the toolkit measures and falls back with the same fonts as the plain slot family.
class GdiFaceProvider : public text::FontProvider {
public:
    using Lists = std::array<std::vector<text::FaceEntry>, FACE_COUNT>;

    explicit GdiFaceProvider(Lists lists) : lists_(std::move(lists)) {}
    // Copies of the list of the variant's slot and style; empty for a family that is no variant family.
    std::vector<text::FaceEntry> faces_for(const text::FontFamily& family) override;
    void replace(Lists lists);

private:
    std::shared_mutex mutex_;
    Lists lists_;
};

// What ties a successful set-up to the toolkit: kept in the toolkit context's data, where page layout finds
// GDI's measures through it, and by the rasteriser hook.
// Lock order: the toolkit's Fonts lock, then `mutex`; never the other way round.
struct ClearTypeShared final : layout::VariantMeasure {
    ClearTypeShared(std::shared_ptr<GdiFaceProvider> p, std::unique_ptr<GdiState> s)
        : provider(std::move(p)), state(std::move(s)) {}

    // fit_text of runs.h on this state.
    std::optional<std::vector<float>> fit_text(const text::FontFamily& family, float size,
                                               std::string_view text) override;
    // The script layer's placement with this state's font of the variant's slot and style; takes `mutex`.
    std::optional<std::vector<layout::CharEdges>> script_edges(const layout::CleartypeVariant& variant,
                                                               std::uint32_t px, double scale,
                                                               std::string_view text) override;

    std::shared_ptr<GdiFaceProvider> provider;
    std::mutex mutex;
    std::unique_ptr<GdiState> state;  // guarded by `mutex`; replaced whole by a later set-up
};

}  // namespace cleartype

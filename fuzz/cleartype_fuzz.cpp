// Document text, family names and sizes as they reach the ClearType rasteriser and fit_text: nothing may
// crash, every answer must keep its promises, and every GDI object made on the way must be given back or kept
// by the font cache.
//
// Input: a selector byte, a size (4 bytes, a float as they lie), then either a family name up to a NUL and the
// text after it (selector bit 0 set), or six colour bytes and the text (a variant family built from the
// selector's face and pixel-size choice).
#include "cleartype/runs.h"
#include "cleartype/setup.h"
#include "cleartype/strings.h"
#include "gdi/testing.h"
#include "layout/fonts.h"

#include <fontconfig/fontconfig.h>
#include <unicode/utf16.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// The fonts of a user without settings, set up once before the first input.
std::optional<text::TextContext> CONTEXT;
std::shared_ptr<cleartype::ClearTypeShared> SHARED;

void tear_down() {
    SHARED.reset();
    CONTEXT.reset();
    // fontconfig keeps its configuration where the leak checker cannot see it: released before it looks.
    FcFini();
}

std::string hex(const std::uint8_t* b) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 3; ++i) {
        out += DIGITS[b[i] >> 4];
        out += DIGITS[b[i] & 15];
    }
    return out;
}

std::size_t characters(std::string_view text) {
    const std::u16string units = cleartype::to_utf16(text);
    std::size_t n = 0;
    for (std::size_t i = 0; i < units.size(); ++i, ++n)
        if (U16_IS_LEAD(units[i]) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) ++i;
    return n;
}

// GDI objects other than the cached fonts.
std::size_t loose_objects(cleartype::ClearTypeShared& shared) {
    std::lock_guard lock(shared.mutex);
    return gdi::testing::live_objects() - shared.state->cached_fonts();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CONTEXT = text::TextContext::headless();
    const sys::EnvReader no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };
    cleartype::install_fonts(*CONTEXT, config::FontFaces{}, no_env);
    SHARED = cleartype::shared_state(*CONTEXT);
    std::atexit(tear_down);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!SHARED || size < 5) return 0;
    auto& shared = SHARED;
    const std::uint8_t selector = data[0];
    float px;
    std::memcpy(&px, data + 1, 4);
    std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);

    std::string family_name, text;
    if (selector & 1) {
        const std::size_t nul = rest.find('\0');
        family_name = std::string(rest.substr(0, nul));
        text = nul == std::string_view::npos ? std::string() : std::string(rest.substr(nul + 1));
    } else {
        if (rest.size() < 6) return 0;
        const auto* colours = reinterpret_cast<const std::uint8_t*>(rest.data());
        static constexpr std::uint32_t OWN_SIZES[] = {16, 0, 401, 65535};
        const std::uint32_t own = (selector & 0x60) == 0 && std::isfinite(px) && std::fabs(px) < 1e6f
                                      ? static_cast<std::uint32_t>(std::lround(std::fabs(px)))
                                      : OWN_SIZES[(selector >> 5) & 3];
        family_name = std::string(layout::SLOT_FAMILY_NAMES[(selector >> 1) & 15]) + "#ct#" + hex(colours) + "#" +
                      hex(colours + 3) + "#" + std::to_string(own);
        text = std::string(rest.substr(6));
    }
    const text::FontFamily family = text::FontFamily::named(family_name);

    const std::size_t before = loose_objects(*shared);
    if (auto a = cleartype::rasterize(*shared, text::GlyphRequest{text, family, px})) {
        check(a->flag && a->width >= 1 && a->height >= 1);
        check(std::uint64_t{a->width} * a->height <= cleartype::MAX_SURFACE_PIXELS);
        check(a->rgba_premultiplied.size() == std::size_t{a->width} * a->height);
        check(a->width_f == static_cast<float>(a->width) && a->height_f == static_cast<float>(a->height));
        check(std::isfinite(a->advance_px) && a->advance_px >= 0);
    }
    if (auto positions = cleartype::fit_text(*shared, family, px, text)) {
        check(positions->size() == characters(text));
        for (float p : *positions) check(std::isfinite(p) && p >= 0);
    }
    check(loose_objects(*shared) == before);
    return 0;
}

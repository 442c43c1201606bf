// Shared by the ClearType tests: the GDI layer's process-wide settings held for one test, a GDI state over the
// reader's default faces, and ClearType variant family names.
#pragma once

#include "cleartype/state.h"
#include "gdi/testing.h"
#include "gfx/gfx.h"
#include "support/release_fontconfig.h"
#include "support/temp_dir.h"
#include "text/text_job.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace fixtures {

inline constexpr gdi::FontSmoothing CLEARTYPE_SMOOTHING{true, true, gdi::FE_FONTSMOOTHINGCLEARTYPE};

// The GDI layer's installed fonts and smoothing answer for one test: an empty folder of installed fonts, so
// every face must be added privately (or the program's own fonts folder), and ClearType smoothing.
class GdiSettings {
public:
    enum class Installed { None, ProgramFolder };
    explicit GdiSettings(Installed installed = Installed::None,
                         std::optional<gdi::FontSmoothing> smoothing = CLEARTYPE_SMOOTHING) {
        if (installed == Installed::None) gdi::testing::set_fonts_folder(empty_.path);
        gdi::testing::set_smoothing(smoothing);
    }
    ~GdiSettings() {
        gdi::testing::set_fonts_folder(std::nullopt);
        gdi::testing::set_smoothing(std::nullopt);
    }
    GdiSettings(const GdiSettings&) = delete;
    GdiSettings& operator=(const GdiSettings&) = delete;

private:
    TempDir empty_{"qr-installed"};
};

// A state over the default families with every face drawn by GDI, as a set-up that took them all leaves it
// (the program's fonts folder holds them). Null when no memory DC can be made.
inline std::shared_ptr<cleartype::ClearTypeShared> default_shared() {
    const gdi::Dc dc = gdi::create_compatible_dc();
    if (!dc) return nullptr;
    auto state = std::make_unique<cleartype::GdiState>(dc, config::FontFaces{});
    state->face_ok.fill(true);
    return std::make_shared<cleartype::ClearTypeShared>(
        std::make_shared<cleartype::GdiFaceProvider>(cleartype::GdiFaceProvider::Lists{}), std::move(state));
}

inline std::string hex(gfx::Color32 c) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (std::uint8_t v : {c.r, c.g, c.b}) {
        out += DIGITS[v >> 4];
        out += DIGITS[v & 15];
    }
    return out;
}

// The variant family of a slot family ("quorvin-serif-bold" …) in two colours at `px` pixels.
inline text::FontFamily variant(const std::string& slot_family, gfx::Color32 text, gfx::Color32 background,
                                std::uint32_t px) {
    return text::FontFamily::named(slot_family + "#ct#" + hex(text) + "#" + hex(background) + "#" + std::to_string(px));
}

}  // namespace fixtures

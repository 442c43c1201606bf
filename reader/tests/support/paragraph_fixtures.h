// Shared by the paragraph line tests: text jobs made section by section, the reader's faces
// installed with ClearType on, and a second context over the same fonts and GDI state that has the
// face provider but not the glyph rasteriser, so the toolkit measures variant text itself, at
// fractional advances.
#pragma once

#include "cleartype/setup.h"
#include "config/font_faces.h"
#include "layout/fonts.h"
#include "support/cleartype_fixtures.h"
#include "support/windows_folder.h"
#include "text/fonts.h"
#include "text/text_job.h"

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fixtures {

inline text::TextFormat format_of(text::FontFamily family, float size, gfx::Color32 colour = gfx::Color32::BLACK) {
    text::TextFormat f;
    f.font_id = {size, std::move(family)};
    f.color = colour;
    return f;
}

// A job of one section per piece, wrapped at `wrap`; the first section takes `indent`.
inline text::TextJob job_of(const std::vector<std::pair<std::string, text::TextFormat>>& pieces, float wrap,
                            float indent = 0) {
    text::TextJob job;
    for (std::size_t i = 0; i < pieces.size(); ++i) job.append(pieces[i].first, i == 0 ? indent : 0, pieces[i].second);
    job.wrap.max_width = wrap;
    return job;
}

// The reader's faces from a Windows folder of links (Arial as Liberation Sans besides the defaults),
// installed with ClearType on.
struct ClearTypeLayout {
    WindowsFolder windows;
    GdiSettings gdi{GdiSettings::Installed::ProgramFolder};
    text::TextContext hooked = text::TextContext::headless();  // GDI measures and draws variant text
    text::TextContext provider_only;                           // the toolkit measures it itself
    std::shared_ptr<cleartype::ClearTypeShared> shared;
    layout::LayoutKey key;
    bool fonts_found = false;

    ClearTypeLayout() {
        fonts_found = windows.link_defaults() && windows.link("arial.ttf", "Liberation Sans", "Regular") &&
                      windows.link("arialbd.ttf", "Liberation Sans", "Bold") &&
                      windows.link("ariali.ttf", "Liberation Sans", "Italic") &&
                      windows.link("arialbi.ttf", "Liberation Sans", "Bold Italic");
    }
    ~ClearTypeLayout() { layout::FONT_REGISTRY.replace({}); }

    // Slots: DejaVu Sans (default), Liberation Serif, Liberation Sans (sans), Liberation Mono.
    static config::FontFaces faces() {
        config::FontFaces f;
        f.names[2] = "Arial";
        return f;
    }

    // False when ClearType did not come on.
    bool install(float ppp) {
        hooked = text::TextContext::headless(ppp);
        key = cleartype::install_fonts(hooked, faces(), windows.env);
        if (!key.cleartype_on) return false;
        shared = cleartype::shared_state(hooked);
        if (!shared) return false;
        provider_only.fonts = std::make_shared<text::Fonts>(hooked.fonts->definitions(), ppp);
        provider_only.pixels_per_point = ppp;
        provider_only.data = std::make_shared<text::ContextData>();
        provider_only.data->insert<layout::VariantMeasure>(layout::VARIANT_MEASURE_ID, shared);
        provider_only.fonts->register_font_provider(shared->provider);
        return true;
    }
};

}  // namespace fixtures

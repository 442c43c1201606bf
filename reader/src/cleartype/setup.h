// The font build and the ClearType set-up that ends it: the reader's faces loaded into GDI and checked, a
// self-test, and the toolkit's face provider and glyph rasteriser, so that text in ClearType variant families is
// measured and drawn by GDI. Runs on the UI thread.
#pragma once

#include "cleartype/state.h"
#include "layout/fonts.h"
#include "layout/page_style.h"
#include "sys/paths.h"
#include "text/fonts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace cleartype {

// The whole font build on the UI thread: discovery, the toolkit's definitions (kept when
// equal), FONT_REGISTRY, the ClearType set-up, and the two "fonts: " log lines. Never fails: a
// face without a usable file falls back. Returns the key the application keeps.
layout::LayoutKey install_fonts(text::TextContext& ctx, const config::FontFaces& faces,
                                const sys::EnvReader& env = {});

// Sets ClearType text up for the discovered faces and returns the font key: ClearType on with the faces GDI
// refused left to the toolkit, or off. Logs exactly one status line, "cleartype: on, …" or
// "cleartype: off (…)". The first success publishes the shared state in the context and registers the hooks;
// a later one swaps its state in; a failure leaves an earlier success in place. `env` reads the environment
// (empty: the process's).
layout::LayoutKey install(text::TextContext& ctx, const layout::SystemFonts& fonts, const sys::EnvReader& env = {});

// The state a successful set-up published in this context; null when there never was one.
std::shared_ptr<ClearTypeShared> shared_state(const text::TextContext& ctx);

// Whether GDI draws the face of `slot` and `style` under the slot's family name.
bool check_face(GdiState& state, std::uint8_t slot, std::uint8_t style);

// "GDI, font smoothing <how>, <n> faces, <m> font files loaded privately".
std::string smoothing_report(const GdiState& state);

// The toolkit's faces for one slot and style: an entry for each name of the face's fallback list that the
// toolkit's font data holds, in order.
std::vector<text::FaceEntry> provider_faces(const layout::SystemFonts& fonts, std::uint8_t slot, std::uint8_t style);

}  // namespace cleartype

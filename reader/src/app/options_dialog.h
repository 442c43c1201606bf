// The options window: text size and magnification, the face of each font slot, and the
// theme. Its body edits a copy of the window's values made anew every frame; the frame
// compares the copy afterwards and hands each change to its own operation, so what the
// window shows is always what the reader uses.
#pragma once

#include "config/font_faces.h"
#include "config/text_size.h"
#include "ui/ui.h"
#include "view/palette.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The edited copy.
struct OptionValues {
    config::FontFaces faces;  // slot order: default, serif, sans-serif, monospace
    config::TextSize text_size;
    bool dark = false;

    friend bool operator==(const OptionValues&, const OptionValues&) = default;
};

// What "Rétablir les valeurs par défaut" writes into the copy.
inline const OptionValues OPTION_DEFAULTS{};

// The names shown for the font slots, in slot order.
inline constexpr std::array<std::string_view, 4> SLOT_LABELS = {"Par défaut", "Serif", "Sans Serif", "Monospace"};

// "12 pt" at an absolute step; "{:.0} %" of 100 × 1.2^(2 − step) at a relative one.
std::string size_text(bool absolute, std::uint8_t step);
// "×1" to "×4".
std::string magnification_text(std::uint8_t magnification);

// The faces the "Police" selector offers: the three slot defaults, and each optional family
// whose regular file is a file in `fonts_dir` (a folder of that name does not count), sorted
// by bytes, without repeats.
std::vector<std::string> family_list(const std::filesystem::path& fonts_dir);

// The window's body. `slot` is the edited font slot (0 to 3); "Fermer" clears `open`.
void options_dialog(ui::Ui& ui, const view::UiPalette& palette, OptionValues& values, std::uint8_t& slot,
                    const std::vector<std::string>& families, bool& open);

// ---- its pieces
void options_display_group(ui::Ui& ui, const view::UiPalette& palette, OptionValues& values);
void options_font_group(ui::Ui& ui, const view::UiPalette& palette, OptionValues& values, std::uint8_t& slot,
                        const std::vector<std::string>& families);
void options_colour_group(ui::Ui& ui, const view::UiPalette& palette, OptionValues& values);
// The label column of a row: 116 × 20, its text in secondary colour.
void option_row_label(ui::Ui& ui, const view::UiPalette& palette, std::string_view label);
void size_row(ui::Ui& ui, const view::UiPalette& palette, config::TextSize& size);
void magnification_row(ui::Ui& ui, const view::UiPalette& palette, config::TextSize& size);
void family_row(ui::Ui& ui, const view::UiPalette& palette, std::uint8_t& slot);
void face_row(ui::Ui& ui, const view::UiPalette& palette, const std::vector<std::string>& families, std::string& face);
// The lists of the four selectors, drawn inside their open popups.
void size_choices(ui::Context& ctx, config::TextSize& size);
void magnification_choices(ui::Context& ctx, config::TextSize& size);
void family_choices(ui::Context& ctx, std::uint8_t& slot);
void face_choices(ui::Context& ctx, const std::vector<std::string>& families, std::string& face);
// Shown under a disabled face selector (an empty family list).
void fonts_note(ui::Ui& ui, const view::UiPalette& palette);
void font_sample(ui::Ui& ui, const view::UiPalette& palette, const config::FontFaces& faces, std::uint8_t slot);
void options_buttons(ui::Context& ctx, bool& open, OptionValues& values);

}  // namespace app

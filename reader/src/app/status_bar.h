// The bar at the window's bottom: what document is shown and how large it is, the
// search's state, the current page's anomalies, the latest notice and, at its right end,
// the renderer. Its only interactions are hover texts.
#pragma once

#include "read/error.h"
#include "view/palette.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {
class Context;
class Ui;
}  // namespace ui

namespace app {

class App;

// What the bar reads of a search.
struct SearchSummary {
    std::uint64_t hits = 0;
    bool capped = false;     // the hit limit was reached
    bool cancelled = false;
    bool running = false;
    std::optional<std::string> error;                        // why it ended, when it failed
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;  // done, total per range
};

// "1 page · 2,5 Ko", "12 pages · 13 Ko".
std::string pages_and_size_text(std::uint32_t pages, std::uint64_t bytes);
// What the bar reads of the window's search, none without one.
std::optional<SearchSummary> search_summary(const App& app);
// "Recherche : aucune" without a search, else its count and state.
std::string search_text(const std::optional<SearchSummary>& search);
// "1 anomalie dans la page", "{} anomalies dans la page"; empty for none.
std::string anomalies_text(std::size_t count);
// The first 20 anomaly messages, one a line, then "… {} de plus" for the rest.
std::string anomalies_hover_text(std::span<const qr::read::FormatError> anomalies);

// One label of the bar: its text, its tone, and what hovering it shows (empty: nothing).
struct StatusLabel {
    std::string text;
    view::Tone tone = view::Tone::SecondaryText;
    std::string hover;
    friend bool operator==(const StatusLabel&, const StatusLabel&) = default;
};
// The bar's labels left to right, as the window's state gives them now.
std::vector<StatusLabel> status_labels(const App& app);

// The status panel's body: one row, laid out left to right, with status_bar in it.
void status_bar_row(ui::Ui& ui, std::span<const StatusLabel> labels, std::string_view renderer_text,
                    const view::UiPalette& palette);
// `labels` at the cursor, then the renderer at the row's right end.
void status_bar(ui::Ui& ui, std::span<const StatusLabel> labels, std::string_view renderer_text,
                const view::UiPalette& palette);

// "Rendu GPU" at the cursor; hovering it shows the renderer's description when there is one.
void renderer_label(ui::Context& ctx, const view::UiPalette& palette, std::string_view renderer_text);

}  // namespace app

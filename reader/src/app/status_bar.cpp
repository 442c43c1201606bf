/*
 * Builds and draws the bar at the window's bottom. status_labels turns the window's current state
 * into a list of labels, each with a text, a tone and an optional hover text, and the small text
 * helpers format the page count, the search state and the anomalies for it. status_bar then lays
 * the labels out left to right through LabelRow and reserves the renderer label's width at the
 * row's right end. The labels are rebuilt from the state on each call and are never stored here.
 */
#include "app/status_bar.h"

#include "app/app.h"
#include "app/format_size.h"
#include "app/buttons.h"
#include "sys/utf8.h"
#include "ui/ui.h"
#include "view/widgets.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace app {

namespace {

constexpr float TEXT_SIZE = 12;
constexpr float GAP = 16;  // points between neighbouring labels
// The most anomaly messages the hover text lists; the rest are only counted.
constexpr std::size_t HOVER_ANOMALIES = 20;

// Places labels left to right from the cursor, each centred on the row's height.
class LabelRow {
public:
    // The row starts at the layout cursor as it stands at construction, so the row must be built
    // where the labels begin. Its height is one text row of the proportional font at TEXT_SIZE.
    explicit LabelRow(ui::Ui& ui)
        : ui_(ui), origin_(ImGui::GetCursorScreenPos()), x_(origin_.x),
          height_(ui.ctx().text().fonts->row_height({TEXT_SIZE, text::FontFamily::proportional()})) {}

    // GAP goes only before labels after the first. The label is centred vertically: a 16-point row
    // with a 12-point galley is drawn 2 points down. The access node's id takes the current node
    // count, so each label of a frame gets a different id. The hover response lets the caller show
    // that label's tooltip.
    ui::Response add(std::string_view text, gfx::Color32 colour) {
        const text::GalleyPtr galley = view::label_galley(ui_.ctx(), text, TEXT_SIZE, colour);
        if (x_ > origin_.x) x_ += GAP;
        const ui::Rect rect = ui::Rect::from_min_size({x_, origin_.y + (height_ - galley->size().y) / 2}, galley->size());
        ui_.painter().galley(rect.min, galley, colour);
        x_ += galley->size().x;
        ui::Context& ctx = ui_.ctx();
        const ui::Id id = ui::Id::from("status-label").with(std::uint64_t(ctx.access().nodes().size()));
        ctx.access().add({id, ui::AccessRole::Label, std::string(text), rect, false});
        return ui_.interact(rect, id, ui::Sense::hover());
    }
    // Takes the row's room in the layout, with `right_end` points at its right end.
    void finish(float right_end) {
        // The cursor goes back to the origin so the Dummy claims the labels' full width in the
        // layout. The next item is placed `right_end` points before the right edge, but never
        // closer than GAP after the last label, so long labels push it to the right.
        ImGui::SetCursorScreenPos(origin_);
        ImGui::Dummy(ImVec2(std::max(0.0f, x_ - origin_.x), height_));
        ImGui::SetCursorScreenPos(ImVec2(std::max(x_ + GAP, ui_.max_rect().max.x - right_end), origin_.y));
    }

private:
    ui::Ui& ui_;
    ImVec2 origin_;
    float x_;
    float height_;
};

}  // namespace

std::string pages_and_size_text(std::uint32_t pages, std::uint64_t bytes) {
    // Only a count of exactly 1 is singular; 0 reads "0 pages".
    const std::string count = pages == 1 ? std::string("1 page") : fmt::format("{} pages", pages);
    return fmt::format("{} · {}", count, format_size(bytes));
}

std::string search_text(const std::optional<SearchSummary>& search) {
    if (!search) return "Recherche : aucune";
    const SearchSummary& s = *search;
    std::string count;
    // A capped search counts its stored hits as "plus de N" because more may exist.
    if (s.capped) {
        count = fmt::format("plus de {} résultats", s.hits);
    } else {
        count = s.hits == 1 ? std::string("1 résultat") : fmt::format("{} résultats", s.hits);
    }
    std::string state;
    // The checks run in this order: a cancelled search shows "annulée" even when capped, and a
    // capped one shows "arrêtée" even while tasks still run.
    if (s.cancelled) {
        state = "annulée";
    } else if (s.capped) {
        state = "arrêtée";
    } else if (s.running) {
        std::uint64_t done = 0, total = 0;
        for (const auto& [d, t] : s.ranges) {
            done += d;
            total += t;
        }
        // Progress sums units over all ranges: ranges at 30/100 and 50/100 give 80/200, shown as
        // 40 %. With no units at all it shows 100 %.
        const double progress = total == 0 ? 100.0 : static_cast<double>(done) / static_cast<double>(total) * 100.0;
        state = fmt::format("en cours {:.0f} %", progress);
    } else if (!s.error) {
        state = "terminée";
    } else {
        state = fmt::format("terminée, erreur : {}", *s.error);
    }
    return fmt::format("Recherche : {}, {}", count, state);
}

std::string anomalies_text(std::size_t count) {
    if (count == 0) return {};
    return count == 1 ? std::string("1 anomalie dans la page") : fmt::format("{} anomalies dans la page", count);
}

std::string anomalies_hover_text(std::span<const qr::read::FormatError> anomalies) {
    std::string text;
    // With 25 anomalies, 20 are listed and the text ends with "… 5 de plus".
    const std::size_t listed = std::min(anomalies.size(), HOVER_ANOMALIES);
    for (std::size_t i = 0; i < listed; ++i) {
        if (i != 0) text += '\n';
        text += anomalies[i].fmt();
    }
    if (anomalies.size() > listed) text += fmt::format("\n… {} de plus", anomalies.size() - listed);
    return text;
}

void status_bar_row(ui::Ui& ui, std::span<const StatusLabel> labels, std::string_view renderer_text,
                    const view::UiPalette& palette) {
    // The group makes the labels and the renderer label one item for the enclosing layout.
    ImGui::BeginGroup();
    status_bar(ui, labels, renderer_text, palette);
    ImGui::EndGroup();
}

std::vector<StatusLabel> status_labels(const App& app) {
    std::vector<StatusLabel> labels;
    if (const loading::OpenDocument* open = app.document.loaded()) {
        const std::string path = sys::utf8::sanitize(open->path.native());
        // A path with no file name falls back to the document's title.
        std::string name = open->path.has_filename() ? sys::utf8::sanitize(open->path.filename().native()) : open->title;
        labels.push_back({std::move(name), view::Tone::Text, path});
        labels.push_back({pages_and_size_text(open->page_count, open->file_size), view::Tone::SecondaryText, {}});
        labels.push_back({search_text(search_summary(app)), view::Tone::SecondaryText, {}});
        // Only the current page's own view counts: never a neighbour's.
        if (const pageview::ReadyView* ready = open->current_ready(); ready != nullptr && !ready->page.anomalies.empty()) {
            labels.push_back({anomalies_text(ready->page.anomalies.size()), view::Tone::FaintText,
                              anomalies_hover_text(ready->page.anomalies)});
        }
    } else if (const loading::DocumentState::Failed* failed = app.document.failed()) {
        labels.push_back({fmt::format("Échec : {}", failed->error), view::Tone::Text, {}});
    } else {
        labels.push_back({"Aucun document", view::Tone::SecondaryText, {}});
    }
    // The notice, when there is one, always comes last.
    if (app.notice) labels.push_back({*app.notice, view::Tone::FaintText, {}});
    return labels;
}

void status_bar(ui::Ui& ui, std::span<const StatusLabel> labels, std::string_view renderer_text,
                const view::UiPalette& palette) {
    ui::Context& ctx = ui.ctx();
    LabelRow row(ui);
    for (const StatusLabel& label : labels) {
        if (row.add(label.text, palette[label.tone]).hovered && !label.hover.empty()) ui::show_tooltip(ctx, label.hover);
    }

    // The width is measured from the same text, size and colour that renderer_label draws, so the
    // reserved room fits it exactly.
    const float renderer_width = view::label_galley(ctx, "Rendu GPU", TEXT_SIZE, palette[view::Tone::SecondaryText])->size().x;
    row.finish(renderer_width);
    renderer_label(ctx, palette, renderer_text);
}

void renderer_label(ui::Context& ctx, const view::UiPalette& palette, std::string_view renderer_text) {
    ui::Ui ui(ctx);
    const text::GalleyPtr label = view::label_galley(ctx, "Rendu GPU", TEXT_SIZE, palette[view::Tone::SecondaryText]);
    // The label is placed at the cursor, which LabelRow::finish has moved to the row's right end.
    const auto [rect, response] = ui.allocate_exact_size(label->size(), ui::Id::from("renderer-label"), ui::Sense::hover());
    ui.painter().galley(rect.min, label, palette[view::Tone::SecondaryText]);
    if (response.hovered && !renderer_text.empty()) ui::show_tooltip(ctx, renderer_text);
}

}  // namespace app

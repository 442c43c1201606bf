#include "app/goto_dialog.h"

#include "app/app.h"
#include "app/dialog_buttons.h"
#include "sys/unicode.h"
#include "ui/dialog.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>

namespace app {

namespace {

const ui::Id GOTO_WINDOW = ui::Id::from("goto-window");
constexpr float TOP_DROP = 80;  // points from the window's top to the dialog's

// Whether a decimal that from_chars matched whole lies below 1: the power of ten of its leading digit,
// exponent included, is negative. Told from the text, since from_chars leaves the value unset when the
// float cannot hold it; an exponent too long to read saturates.
bool below_one(std::string_view s) {
    if (s.starts_with('-')) s.remove_prefix(1);
    const std::size_t e = s.find_first_of("eE");
    const std::string_view digits = s.substr(0, e);
    std::int64_t exponent = 0;
    if (e != std::string_view::npos) {
        std::string_view x = s.substr(e + 1);
        const bool negative = x.starts_with('-');
        if (negative || x.starts_with('+')) x.remove_prefix(1);
        if (std::from_chars(x.data(), x.data() + x.size(), exponent).ec != std::errc()) exponent = INT64_MAX / 2;
        if (negative) exponent = -exponent;
    }
    const std::size_t point = std::min(digits.find('.'), digits.size());
    const std::size_t lead = digits.find_first_not_of("0.");
    if (lead == std::string_view::npos) return true;
    const std::int64_t power = lead < point ? static_cast<std::int64_t>(point - lead - 1)
                                            : -static_cast<std::int64_t>(lead - point);
    return power + exponent < 0;
}

std::optional<float> parse_percent(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    std::string text(s);
    std::replace(text.begin(), text.end(), ',', '.');
    float value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty() || ptr != end) return std::nullopt;
    // Too small for a float rounds to zero, as the float would; too large stays refused.
    if (ec == std::errc::result_out_of_range && below_one(text)) value = text.starts_with('-') ? -0.0f : 0.0f;
    else if (ec != std::errc()) return std::nullopt;
    if (!std::isfinite(value) || value < 0 || value > 100) return std::nullopt;
    return value;
}

std::optional<std::uint32_t> parse_number(std::string_view s) {
    if (s.starts_with('+')) s.remove_prefix(1);
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<GoToTarget> parse_goto(std::string_view text) {
    std::string_view s = sys::trim_white_space(text);
    if (s.ends_with('%')) {
        s.remove_suffix(1);
        // French keyboards put a no-break space before "%".
        const std::optional<float> p = parse_percent(sys::trim_white_space(s));
        if (!p) return std::nullopt;
        return GoToPercent{*p};
    }
    std::string lower(s);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    std::string_view rest = lower;
    if (rest.starts_with("page")) {
        rest.remove_prefix(4);
    } else if (rest.starts_with('p')) {
        rest.remove_prefix(1);
    }
    const std::optional<std::uint32_t> n = parse_number(sys::trim_white_space(rest));
    if (!n || *n == 0) return std::nullopt;
    return GoToPage{*n};
}

void goto_dialog(ui::Context& ctx, std::uint32_t page_count, GoToDialog& state, bool& go, bool& cancel) {
    const ui::Rect screen = ctx.input().screen_rect;
    const float top = -screen.height() / 2 + TOP_DROP + state.height / 2;
    const ui::Rect shown = ui::dialog_window(ctx, GOTO_WINDOW, {"Aller à", {0, top}}, [&](ui::Ui&) {
        const std::string prompt = fmt::format("Page (1 à {}) ou position dans la page (ex. 50 %)", page_count);
        ImGui::TextUnformatted(prompt.c_str());
        if (state.request_focus) ImGui::SetKeyboardFocusHere();
        ImGui::SetNextItemWidth(std::max(ImGui::CalcTextSize(prompt.c_str()).x, 120.0f));
        // The field answers for its own Enter: it took the key, with the text typed before
        // it, and gave up its focus in this frame.
        if (ImGui::InputText("##goto-field", &state.text, ImGuiInputTextFlags_EnterReturnsTrue)) go = true;
        // A window that only measures itself takes no focus: asked again until the field has it.
        if (ImGui::IsItemActive()) state.request_focus = false;
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ctx.access().add({ui::Id::from("goto-field"), ui::AccessRole::TextField, state.text, {{a.x, a.y}, {b.x, b.y}},
                          false});
        if (state.error) ImGui::TextUnformatted(state.error->c_str());
        goto_buttons(ctx, go, cancel);
    });
    // The window is placed from its height: a new one shows where it stays only in the next frame.
    if (shown.height() > 0 && shown.height() != state.height) {
        state.height = shown.height();
        ctx.request_repaint();
    }
}

// ---------------------------------------------------------------------------
// The frame's step
// ---------------------------------------------------------------------------

void App::goto_step(ui::Context& ctx) {
    if (!goto_dialog) return;
    const loading::OpenDocument* open = document.loaded();
    bool go = false, cancel = false;
    app::goto_dialog(ctx, open != nullptr ? open->page_count : 0, *goto_dialog, go, cancel);
    if (cancel || (escape_taken && escape_target == EscapeTarget::GoTo)) {
        goto_dialog.reset();
        return;
    }
    if (!go) return;
    const std::optional<GoToTarget> target = parse_goto(goto_dialog->text);
    if (!target) {
        goto_dialog->error = std::string(GOTO_ERROR);
        return;
    }
    goto_dialog.reset();
    go_to_target(ctx, *target);
}

void App::go_to_target(ui::Context& ctx, const GoToTarget& target) {
    const std::optional<nav::Position> at = current_position();
    loading::OpenDocument* open = document.loaded();
    if (!at || open == nullptr) return;
    if (const auto* p = std::get_if<GoToPercent>(&target)) {
        pageview::ReadyView* ready = open->current_view().ready();
        if (ready == nullptr) return;
        const float f = std::isnan(p->percent) ? 0 : std::clamp(p->percent / 100, 0.0f, 1.0f);
        ready->set_anchor(pageview::ScrollAnchor::fraction(f));
        history.record(*at, false);
        ctx.request_repaint();
        return;
    }
    const std::uint32_t page = std::min(std::get<GoToPage>(target).number - 1, open->page_count - 1);
    const std::uint32_t offset = open->document->page_range(page).value_or(std::pair{0u, 0u}).first;
    jump_to(ctx, {open->path, offset}, true, std::nullopt);
}

}  // namespace app

/*
 * Shows the dialog for a followed web, mail or telephone link and carries out the choice.
 * link_texts picks the title and prompt by kind; for mail and telephone it also drops everything
 * up to the first colon. link_dialog draws the wrapped prompt, the address as an invisible button
 * under painted text, and the done button, and returns what was chosen this frame. App::link_step
 * runs the dialog while link_address is set and clears that address once anything is chosen. An
 * Address choice goes to open_address, which opens the address on a detached worker thread or
 * records a notice.
 */
#include "app/link_window.h"

#include "app/app.h"
#include "sys/log.h"
#include "sys/thread.h"
#include "ui/dialog.h"
#include "ui/ui.h"
#include "view/widgets.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <cstring>

namespace app {
namespace {

const ui::Id LINK_WINDOW = ui::Id::from("link-window");
constexpr float BODY_WIDTH = 420;
constexpr float ITEM_SPACING = 6;

}  // namespace

LinkTexts link_texts(LinkKind kind, std::string_view address) {
    const std::size_t colon = address.find(':');
    // "tel:123" is shown as "123"; an address without a colon is shown whole.
    const std::string after = colon == std::string_view::npos ? std::string(address) : std::string(address.substr(colon + 1));
    switch (kind) {
        case LinkKind::Mail:
            return {"Lien courriel", "Cliquez sur l'adresse pour lancer votre application de courrier :", after};
        case LinkKind::Telephone: return {"Lien téléphone", "Cliquez sur le numéro pour l'appeler :", after};
        case LinkKind::Web: break;
    }
    return {"Lien web", "Cliquez sur l'adresse pour l'ouvrir dans le navigateur :", std::string(address)};
}

LinkChoice link_dialog(ui::Context& ctx, LinkKind kind, const std::string& address, const view::UiPalette& palette) {
    const LinkTexts texts = link_texts(kind, address);
    LinkChoice choice = LinkChoice::Nothing;
    ui::dialog_window(ctx, LINK_WINDOW, {texts.title, {0, 0}}, [&](ui::Ui& ui) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, ITEM_SPACING));
        const float size = ImGui::GetFontSize();
        // The prompt, wrapped.
        const text::GalleyPtr prompt = view::label_galley(ctx, texts.prompt, size, palette[view::Tone::Text], BODY_WIDTH);
        ImVec2 at = ImGui::GetCursorScreenPos();
        ui::Rect r = ui::Rect::from_min_size({at.x, at.y}, prompt->size());
        ui.painter().galley(r.min, prompt, palette[view::Tone::Text]);
        ctx.access().add({LINK_WINDOW.with("prompt"), ui::AccessRole::Label, std::string(texts.prompt), r, false});
        ImGui::Dummy(ImVec2(prompt->size().x, prompt->size().y));
        // The address, clickable.
        const text::GalleyPtr shown = view::label_galley(ctx, texts.shown, size, palette[view::Tone::Accent], BODY_WIDTH);
        at = ImGui::GetCursorScreenPos();
        r = ui::Rect::from_min_size({at.x, at.y}, shown->size());
        const ui::Id id = LINK_WINDOW.with("address");
        ImGui::PushID("link-address");
        // ImGui takes no zero-sized button, so an empty text still gets a 1-point one.
        const bool clicked = ImGui::InvisibleButton("address", ImVec2(std::max(1.0f, shown->size().x), std::max(1.0f, shown->size().y)));
        const bool hovered = ImGui::IsItemHovered();
        ImGui::PopID();
        // Painted into r, the rect taken before the button moved the cursor, so the text lies over
        // the button.
        ui.painter().galley(r.min, shown, palette[view::Tone::Accent]);
        ctx.access().add({id, ui::AccessRole::Link, texts.shown, r, true});
        if (hovered) {
            ctx.set_cursor_icon(ui::CursorIcon::PointingHand);
            // The tooltip shows the full address, scheme included, while the window shows the
            // shortened text.
            ui::show_tooltip(ctx, address);
        }
        // An access-tree click on the same id counts like a mouse click.
        if (clicked || ctx.input().access_click(id)) choice = LinkChoice::Address;
        // Adds 8 − 6 = 2 points to the item spacing, for an 8-point gap above the button.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 8 - ITEM_SPACING);
        link_dialog_button(ctx, choice);
        ImGui::PopStyleVar();
    });
    return choice;
}

void App::link_step(ui::Context& ctx) {
    if (!link_address) return;
    LinkChoice choice = link_dialog(ctx, link_kind, *link_address, view::palette(settings.dark));
    // Escape counts as choosing Done.
    if (choice == LinkChoice::Nothing && escape_closes_dialogs()) choice = LinkChoice::Done;
    if (choice == LinkChoice::Nothing) return;
    // The address is moved out before the reset, so open_address still gets it after link_address
    // is empty.
    const std::string shown = std::move(*link_address);
    link_address.reset();
    if (choice == LinkChoice::Done) return;
    open_address(ctx, shown);
}

void App::open_address(ui::Context& ctx, const std::string& shown) {
    // With shell opening off, the address is only logged in masked form and reported in the
    // notice.
    if (!shell_open_allowed) {
        sys::log(fmt::format("URL {} not opened: a capture", masked_address(shown)));
        notice = fmt::format("adresse non ouverte (capture) : {}", shown);
        return;
    }
    vazir::Result<std::string, UrlError> prepared = prepare_address(shown);
    std::optional<UrlError> error;
    if (prepared) {
        const ui::RepaintHandle repaint = ctx.repaint_handle();
        // The worker captures everything by value: the prepared address, a copy of the shown text,
        // the notice sender and the repaint handle. It needs nothing from App after detach and
        // asks for a repaint when it is done.
        sys::SpawnResult started = sys::spawn_thread(
            "open-url", [to_open = std::move(*prepared), shown, sender = notice_sender, repaint]() mutable {
                shell_open_worker(std::move(to_open), std::move(shown), std::move(sender), [repaint] { repaint.request(); });
            });
        if (started.ok()) {
            started.thread.detach();
            return;
        }
        // A thread that cannot start becomes a Shell-kind error carrying the system's message for
        // its error number.
        error = UrlError{UrlError::Kind::Shell, std::string(std::strerror(started.error_number)), 0};
    } else {
        error = prepared.error();
    }
    sys::log(fmt::format("URL {} refused: {}", masked_address(shown), error->fmt()));
    notice = fmt::format("{} : {}", shown, error->fmt());
}

}  // namespace app

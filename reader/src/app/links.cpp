// Following a link of the shown page: a jump, another document beside this one, or the link
// window for an address.
#include "app/app.h"

#include "layout/links.h"
#include "nav/paths.h"
#include "sys/log.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

namespace app {

// Returns true when the link led somewhere: a jump, a position in the same file, a started load or
// the link window. Otherwise it returns false, with a notice except when no page is ready.
bool App::follow_link(ui::Context& ctx, std::uint64_t link) {
    loading::OpenDocument* open = document.loaded();
    const pageview::ReadyView* ready = open != nullptr ? open->current_ready() : nullptr;
    if (ready == nullptr) return false;
    const qr::read::page::Page& page = ready->page;
    if (link >= page.links.size()) {
        notice = fmt::format("pas de lien {} dans la page", link);
        return false;
    }
    // A special-link entry for this index, if any, is passed both to the status text and to the
    // target's classification.
    const auto special = std::ranges::find_if(page.special_links, [&](const auto& s) { return s.link == link; });
    const qr::read::page::SpecialTarget* marker = special != page.special_links.end() ? &special->target : nullptr;
    const qr::read::page::PageLink& chosen = page.links[link];
    const std::string status = layout::link_status_text(*open->document, chosen, marker);
    // The status of an address link is the address: its password stays out of the log.
    sys::log(fmt::format("link {} of page {}: {}", link, open->current_page, masked_address(status)));

    const layout::LinkTarget target = layout::classify_target(chosen.target, marker != nullptr);
    if (const auto* here = std::get_if<layout::LinkTarget::InDocument>(&target.what)) {
        jump_to(ctx, nav::Position{open->path, here->offset}, true, std::nullopt);
        return true;
    }
    if (const auto* other = std::get_if<layout::LinkTarget::OtherDocument>(&target.what)) {
        std::filesystem::path folder = open->path.parent_path();
        // A path with no directory part gives an empty parent, so the current directory is
        // searched instead.
        if (folder.empty()) folder = ".";
        const std::optional<std::filesystem::path> found = layout::find_sibling_document(folder, other->document);
        if (!found) {
            notice = fmt::format("Le document externe [{}] est introuvable.", other->document);
            return false;
        }
        std::optional<nav::Position> current = current_position();
        // The found file is the one already open, so the position is resolved in the loaded
        // document without loading it again.
        if (nav::same_path(*found, open->path)) {
            const layout::ExportedPosition at = layout::resolve_exported_path(*open->document, other->page, other->anchor);
            go_to_position(ctx, std::move(current), nullptr, at.offset, true);
            notice = at.warning;
            return true;
        }
        // The load carries the target page, the anchor and the position before the link, for use
        // once loading ends.
        start_loading(ctx, *found, 0, LoadPurpose::FollowLink{other->page, other->anchor, std::move(current)});
        return true;
    }
    if (const auto* address = std::get_if<layout::LinkTarget::ExternalAddress>(&target.what)) {
        show_link_dialog(address->address);
        return true;
    }
    // Any other kind of target only shows its status text.
    notice = status;
    return false;
}

void App::show_link_dialog(std::string_view address) {
    // An address whose kind link_kind_of does not recognise opens no window and gets the
    // external-document notice.
    if (const std::optional<LinkKind> kind = link_kind_of(address)) {
        link_address = std::string(address);
        link_kind = *kind;
        return;
    }
    notice = fmt::format("Le document externe [{}] est introuvable.", address);
}

}  // namespace app

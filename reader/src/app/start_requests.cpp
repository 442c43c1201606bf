// The command line's navigation requests that need the document shown: a page name with an
// anchor (--path), the link of the first page that leads to a given target (--follow). Neither
// stops the start; what went wrong is logged, goes to the run status and mostly to the notice.
#include "app/app.h"

#include "layout/links.h"
#include "nav/paths.h"
#include "read/names.h"
#include "sys/log.h"
#include "sys/utf8.h"

#include <fmt/format.h>

#include <algorithm>
#include <variant>

namespace app {
namespace {

// Whether section 16 holds a name chunk the file really contains.
bool has_name_chunks(const qr::read::doc::Document& doc) {
    // True at the first record in the name section's range that is at least two bytes long and
    // starts with the two bytes tested. Records that can't be read are skipped.
    const auto range = doc.sections[qr::read::names::NAME_SECTION];
    for (std::uint32_t r = range.first; r < std::uint32_t{range.first} + range.count; ++r) {
        const std::optional<qr::read::ByteSpan> bytes = doc.record(r);
        if (bytes && bytes->size() >= 2 && (*bytes)[0] == 0x04 && (*bytes)[1] == 0x0F) return true;
    }
    return false;
}

}  // namespace

// Splits the request at its first '#': "intro#top" gives the name "intro" and the anchor "top",
// and no '#' gives an empty anchor. The name is normalised as exported names are; the sanitised
// copy serves only in messages.
void App::start_path(ui::Context& ctx, const std::string& request) {
    const std::size_t hash = request.find('#');
    const std::string_view whole = request;
    const std::string_view name = whole.substr(0, hash);
    const std::string_view anchor = hash == std::string::npos ? std::string_view() : whole.substr(hash + 1);
    const std::string normalised = layout::normalise_exported_name(name);
    const std::string shown_name = sys::utf8::sanitize(normalised);
    std::optional<std::string> message;
    loading::OpenDocument* open = document.loaded();
    const auto go = [&](std::uint32_t offset) { go_to_position(ctx, current_position(), nullptr, offset, true); };
    if (open == nullptr) {
        message = "aucun document ouvert";
    } else if (!has_name_chunks(*open->document)) {
        message = "le document n’exporte aucun nom de page (conversion sans « Export all »)";
    } else {
        const qr::read::doc::Document& doc = *open->document;
        // The lookup either fails to read, finds nothing, or finds an offset.
        const auto found = qr::read::names::find_name(doc, normalised, anchor);
        if (!found) {
            message = fmt::format("noms de page illisibles : {}", found.error().fmt());
        } else if (*found) {
            go(**found);
        } else {
            // On an anchor miss the page is looked up alone. With a non-empty anchor the reader
            // goes to the page's start and still reports the missing anchor; with an empty anchor
            // this repeats the failed lookup and reports the page as absent.
            const auto page = qr::read::names::find_name(doc, normalised, "");
            if (page && *page && !anchor.empty()) {
                go(**page);
                message = fmt::format("ancre « {} » absente de {}", sys::utf8::sanitize(anchor), shown_name);
            } else {
                message = fmt::format("page « {} » absente du document", shown_name);
            }
        }
    }
    // A lookup that succeeded logs and reports nothing.
    if (!message) return;
    const std::string text = fmt::format("--path {} : {}", sys::utf8::sanitize(request), *message);
    sys::log(text);
    report_run_status(scripted_run, text);
    notice = text;
}

void App::start_follow(ui::Context& ctx, const std::string& request) {
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr) return;
    const std::string shown_request = sys::utf8::sanitize(request);
    // The page is decoded here, as the first frame would.
    const pageview::ReadyView* ready = nullptr;
    // current_view is called for its decoding, so that current_ready has a page to give.
    if (open->page_count > 0) {
        open->current_view();
        ready = open->current_ready();
    }
    if (ready != nullptr) {
        std::filesystem::path folder = open->path.parent_path();
        // A bare file name has no parent, so its siblings are searched in ".".
        if (folder.empty()) folder = ".";
        const qr::read::page::Page& page = ready->page;
        for (std::size_t i = 0; i < page.links.size(); ++i) {
            // A link is special when special_links names its index.
            const bool special = std::ranges::any_of(page.special_links, [&](const auto& s) { return s.link == i; });
            const layout::LinkTarget target = layout::classify_target(page.links[i].target, special);
            const auto* other = std::get_if<layout::LinkTarget::OtherDocument>(&target.what);
            if (other == nullptr) continue;
            // The key is "page" or "page#anchor" and must equal the request exactly. Only the
            // first matching link is followed.
            const std::string key = other->anchor.empty() ? other->page : fmt::format("{}#{}", other->page, other->anchor);
            if (key != request) continue;
            // The sibling is looked up before following, because following can change the loaded
            // document.
            const std::optional<std::filesystem::path> sibling = layout::find_sibling_document(folder, other->document);
            sys::log(fmt::format("--follow {}: link {} of the page shown", shown_request, i));
            const bool acted = follow_link(ctx, i);
            const loading::OpenDocument* now = document.loaded();
            // Following counts as arrived when an opening is pending or the loaded document is
            // that sibling.
            const bool arrived = opening.pending.has_value() ||
                                 (now != nullptr && sibling && nav::same_path(now->path, *sibling));
            if (acted && arrived) return;
            // The reason is the notice that following left, if any; in that case the notice is not
            // replaced here.
            const std::string why = notice ? *notice : fmt::format("le lien {} ne mène à aucun document", i);
            const std::string text = fmt::format("--follow {} : {}", shown_request, why);
            sys::log(text);
            report_run_status(scripted_run, text);
            return;
        }
    }
    // Reached when no link matches or no page is ready.
    const std::string why = fmt::format("aucun lien de la page ne mène à « {} »", shown_request);
    sys::log(fmt::format("--follow {}: {}", shown_request, why));
    report_run_status(scripted_run, why);
    notice = why;
}

}  // namespace app

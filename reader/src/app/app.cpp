#include "app/app.h"

#include "cleartype/setup.h"
#include "config/settings_file.h"
#include "layout/excerpts.h"
#include "layout/fonts.h"
#include "layout/links.h"
#include "nav/paths.h"
#include "registry/registry.h"
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/paths.h"
#include "sys/utf8.h"
#include "winpath/winpath.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <variant>

namespace app {

namespace {

// The key the file association writes: its open command marks the association as made.
constexpr std::string_view ASSOCIATION_COMMAND_KEY = "Software\\Classes\\Quorvin.Reader.pdb\\shell\\open\\command";

// Any text value as the open command's default value counts, whatever program it names.
bool association_registered() {
    reg::Hkey key;
    if (reg::reg_open_key_ex(reg::HKEY_CURRENT_USER, ASSOCIATION_COMMAND_KEY, 0, reg::KEY_READ, &key) !=
        reg::ERROR_SUCCESS)
        return false;
    std::array<std::uint8_t, 4096> value{};
    std::uint32_t type = 0;
    auto size = static_cast<std::uint32_t>(value.size());
    const reg::Status status = reg::reg_query_value_ex(key, "", &type, value.data(), &size);
    reg::reg_close_key(key);
    return status == reg::ERROR_SUCCESS && type == reg::REG_SZ;
}

bool same_settings_path(const std::optional<std::filesystem::path>& a, const std::optional<std::filesystem::path>& b) {
    if (!a || !b) return !a && !b;
    return winpath::equal_components(a->native(), b->native());
}

// The first settings entry of the document with this key, if any.
const config::DocEntry* entry_of(const config::Settings& settings, const config::DocumentKey& key) {
    const config::DocumentKeyView view{key.path.native(), key.size, key.time};
    for (const config::DocEntry& e : settings.documents)
        if (e.belongs_to(view)) return &e;
    return nullptr;
}

// At most `limit` characters, the last of them "…" when the text was longer: a label made from
// a whole page would otherwise crowd the settings file.
std::string bounded(std::string label, std::size_t limit) {
    std::size_t pos = 0;
    std::size_t count = 0;
    std::size_t cut = std::string::npos;
    while (pos < label.size()) {
        if (count == limit - 1) cut = pos;
        sys::utf8::next(label, pos);
        if (++count > limit) {
            label.resize(cut);
            label += "…";
            break;
        }
    }
    return label;
}

}  // namespace

std::string application_title() { return fmt::format("{} {}", config::APP_NAME, config::VERSION); }

App::App(shell::CreationContext& cc, AppStart start) : App(cc, std::move(start), sys::channel<std::string>()) {}

App::App(shell::CreationContext& cc, AppStart start, Notices notices)
    : settings(config::SettingsState::load_from(start.settings_path, start.saving_enabled)),
      notice_sender(std::move(notices.first)),
      notice_receiver(std::move(notices.second)),
      probes(start.probe) {
    ui::Context& ctx = cc.ctx;
    // The renderer.
    if (cc.gpu != nullptr) {
        const shell::AdapterInfo& a = cc.gpu->adapter_info();
        renderer_text = fmt::format("{}, backend {}, adapter \"{}\", driver \"{} {}\"", cc.gpu->renderer_name(),
                                    a.backend, a.name, a.driver, a.driver_info);
        sys::log("renderer: " + renderer_text);
        cc.gpu->set_device_lost_callback(&App::log_device_lost);
    } else if (cc.gl != nullptr) {
        renderer_text = cc.gl->renderer_name + " (OpenGL)";
        sys::log("renderer: " + renderer_text);
    }
    // The settings (read above); the clock the save schedule runs on.
    settings.clock = std::move(start.clock);
    // The theme: --dark wins for this window; the setting itself stays.
    settings.dark = start.dark || settings.settings.dark;
    settings.dark_for_this_run = start.dark && !settings.settings.dark;
    apply_theme(ctx, settings.dark);
    // The toolkit has no zoom shortcuts of its own to turn off. A capture must not
    // catch a fade half-way.
    if (start.scripted_run) {
        for (const ui::Theme slot : {ui::Theme::Light, ui::Theme::Dark}) {
            ui::Style style = ctx.style_of(slot);
            style.animation_time = 0;
            ctx.set_style_of(slot, std::move(style));
        }
    }
    // The faces, with the ClearType text path.
    font_setup = cleartype::install_fonts(ctx.text(), settings.settings.fonts);
    // What the start asks of the document decides whether it opens before the first frame.
    const bool navigation = start.page || start.scroll != 0 || start.follow_link || start.follow || start.path;
    opening.synchronous = start.find || start.info_dialog || start.scripted_run || navigation;
    // The association proposal, on a plain start with the user's own settings only.
    if (start.dialog_assoc) {
        propose_association = true;
    } else {
        const bool plain = !start.find && !start.info_dialog && !start.scripted_run && !navigation &&
                           !start.open_menu && !start.fullscreen && !start.dialog_options;
        propose_association = plain && same_settings_path(settings.settings_path, config::default_path()) &&
                              settings.settings.assoc == config::AssocPolicy::Ask && !association_registered();
    }
    // The notice channel was made with the record; the scripted run's record.
    scripted_run = std::move(start.scripted_run);
    shell_open_allowed = !scripted_run;
    opening.start_page = start.page.value_or(0);
    if (start.fullscreen) toggle_fullscreen(ctx);
    if (start.panel) {
        settings.settings.panel = true;
        settings.settings.tab = *start.panel;
    }
    // The command-line document; without one, nothing of its requests applies.
    if (start.document) {
        open_document(ctx, *start.document, !navigation);
        // --scroll: a pixel offset, reached once the items above it are measured.
        loading::OpenDocument* open = document.loaded();
        if (start.scroll != 0 && open != nullptr && open->page_count > 0) {
            if (pageview::ReadyView* ready = open->current_view().ready())
                ready->set_anchor(pageview::ScrollAnchor::pixels(pageview::ScrollAnchor::PixelOffset,
                                                                 static_cast<float>(start.scroll)));
        }
        if (start.path) start_path(ctx, *start.path);
        // --follow-link: its page is decoded first, as the first frame would.
        if (start.follow_link) {
            open = document.loaded();
            if (open != nullptr && open->page_count > 0) open->current_view();
            follow_link(ctx, *start.follow_link);
        }
        if (start.follow) start_follow(ctx, *start.follow);
        // --find: kept for the start-up search.
        search.start_text = start.find;
    }
    // The dialogs and menu the command line asks to show.
    if (start.info_dialog && (*start.info_dialog != config::InfoKind::Document || document.loaded() != nullptr))
        info_request = static_cast<std::uint8_t>(*start.info_dialog);
    if (start.dialog_options) options_dialog = 2;
    open_menu = start.open_menu;
    opening.synchronous = scripted_run.has_value();
}

App::~App() {
    // Tasks still searching see the flag before their next unit; nothing waits for them.
    search.stop(settings.now());
}

void App::log_device_lost(shell::DeviceLostReason reason, std::string message) {
    sys::log(fmt::format("GPU device lost ({}): {}", shell::device_lost_reason_name(reason), message));
}

void App::on_exit() {
    const bool moved = save_reading_position();
    if (moved || settings.save_wanted()) save_settings();
    cancel_opening();
}

void App::raw_input_hook(ui::Context&, ui::RawInput& raw) {
    if (!scripted_run) return;
    std::erase_if(raw.events, [](const ui::Event& e) {
        return std::holds_alternative<ui::ev::PointerMoved>(e) || std::holds_alternative<ui::ev::MouseMoved>(e) ||
               std::holds_alternative<ui::ev::PointerButton>(e) || std::holds_alternative<ui::ev::PointerGone>(e) ||
               std::holds_alternative<ui::ev::Zoom>(e) || std::holds_alternative<ui::ev::Touch>(e) ||
               std::holds_alternative<ui::ev::MouseWheel>(e);
    });
}

void App::save_settings() {
    if (settings.saving_enabled) save_reading_position();
    config::SaveOutcome outcome = settings.save();
    if (outcome.notice) {
        notice = outcome.notice;
        save_failure_notice = std::move(outcome.notice);
    } else if (save_failure_notice && outcome.status == config::SaveOutcome::Status::Written) {
        // Once written, the failure's notice would tell something false; a later notice stays.
        if (notice == save_failure_notice) notice.reset();
        save_failure_notice.reset();
    }
}

// ---------------------------------------------------------------------------
// Finishing an opening
// ---------------------------------------------------------------------------

namespace {

// The converter's warnings as one notice: each on one line, without its "warning: ".
std::optional<std::string> warnings_notice(const std::vector<std::string>& warnings) {
    if (warnings.empty()) return std::nullopt;
    std::string text;
    for (const std::string& w : warnings) {
        std::string_view line = w;
        if (line.starts_with("warning: ")) line.remove_prefix(9);
        if (!text.empty()) text += " ; ";
        text += loading::single_line(line);
    }
    return text;
}

}  // namespace

void App::finish_loading(ui::Context& ctx, const std::filesystem::path& path, LoadPurpose purpose,
                         loading::LoadResult result, std::uint64_t elapsed_ms) {
    if (auto* jump = purpose.get_if<LoadPurpose::History>()) {
        finish_jump(ctx, path, std::move(result), std::move(*jump));
        return;
    }
    if (auto* error = std::get_if<loading::LoadError>(&result)) {
        if (purpose.get_if<LoadPurpose::Open>() == nullptr) {
            // A link keeps the shown document.
            notice = fmt::format("impossible d’ouvrir {} : {}", sys::shown_path(path), error->fmt());
            return;
        }
        const std::string text = fmt::format("cannot open {}: {}", sys::shown_path(path), error->fmt());
        sys::log(text);
        report_run_status(scripted_run, text);
        document.state = loading::DocumentState::Failed{path, error->fmt()};
        ctx.send_viewport_cmd(ui::vc::Title{application_title()});
        return;
    }
    auto open = std::move(std::get<std::unique_ptr<loading::OpenDocument>>(result));
    if (auto* link = purpose.get_if<LoadPurpose::FollowLink>()) {
        // Where the reader is now: another movement may have happened while the file was read.
        std::optional<nav::Position> from = current_position();
        if (!from) from = std::move(link->previous);
        const layout::ExportedPosition at = layout::resolve_exported_path(*open->document, link->page_name, link->anchor);
        go_to_position(ctx, std::move(from), std::move(open), at.offset, true);
        notice = at.warning;
        return;
    }
    const bool restore_position = purpose.get_if<LoadPurpose::Open>()->restore_position;
    sys::log(fmt::format("opened {} ({} pages) in {} ms", sys::shown_path(path), open->page_count, elapsed_ms));
    if (restore_position && open->key && open->page_count > 0) {
        const config::DocEntry* entry = entry_of(settings.settings, *open->key);
        if (entry != nullptr && entry->last) {
            open->current_page = std::min(open->document->page_of_offset(*entry->last), open->page_count - 1);
            if (pageview::ReadyView* ready = open->current_view().ready())
                ready->set_anchor(pageview::ScrollAnchor::text(*entry->last));
        }
    }
    std::vector<std::string> warnings = std::move(open->warnings);
    for (const std::string& w : warnings) sys::log(w);
    install_document(ctx, std::move(open));
    notice = warnings_notice(warnings);
}

void App::install_document(ui::Context& ctx, std::unique_ptr<loading::OpenDocument> open) {
    const std::string title = fmt::format("{} — {}", open->title, application_title());
    save_reading_position();
    remember_recent(open->path);
    search.stop(settings.now());
    document.state = std::move(open);
    // The page areas are keyed by page number alone: the shown document's offsets are not the new one's.
    ctx.forget_scroll_states();
    notice.reset();
    last_seen_position.reset();
    schedule_settings_save();
    ctx.send_viewport_cmd(ui::vc::Title{title});
}

void App::remember_recent(const std::filesystem::path& path) {
    const sys::PathResult full = sys::full_path(path);
    std::filesystem::path absolute = full.ok() ? full.path : path;
    std::vector<std::filesystem::path>& recent = settings.settings.recent;
    std::erase_if(recent, [&](const std::filesystem::path& p) { return nav::same_path(p, absolute); });
    recent.insert(recent.begin(), std::move(absolute));
    if (recent.size() > config::MAX_RECENTS) recent.resize(config::MAX_RECENTS);
}

void App::close_document(ui::Context& ctx) {
    save_reading_position();
    schedule_settings_save();
    search.stop(settings.now());
    cancel_opening();
    document.state = loading::DocumentState::Empty{};
    ctx.send_viewport_cmd(ui::vc::Title{application_title()});
}

void App::open_recent(ui::Context& ctx, std::size_t n) {
    if (n >= settings.settings.recent.size()) return;
    const std::filesystem::path path = settings.settings.recent[n];
    opening.start_page = 0;
    open_document(ctx, path, true);
}

// ---------------------------------------------------------------------------
// Reading positions and bookmarks
// ---------------------------------------------------------------------------

bool App::save_reading_position() {
    const loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0 || !open->key) return false;
    const std::uint32_t offset = current_position()->offset;
    const config::DocumentKey& key = *open->key;
    const config::DocEntry* found = entry_of(settings.settings, key);
    if (found != nullptr && found->last == offset) return false;
    settings.settings.document_entry(key).last = offset;
    settings.changed_documents.insert(key);
    return true;
}

void App::add_bookmark_here() {
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr || open->page_count == 0) return;
    open->current_view();
    add_bookmark(current_position()->offset, std::nullopt);
}

void App::add_bookmark(std::uint32_t offset, std::optional<std::string> label) {
    loading::OpenDocument* open = document.loaded();
    if (open == nullptr) return;
    if (!open->key) {
        notice = "signet impossible : le fichier est introuvable";
        return;
    }
    const config::DocumentKey& key = *open->key;
    if (!sys::utf8::is_valid(key.path.native())) {
        notice = "signets impossibles : le chemin de ce document n’est pas en UTF-8";
        return;
    }
    // Without a label of its own a bookmark is named by the start of the text there, else by its page.
    if (!label && open->page_count > 0) {
        if (const pageview::ReadyView* ready = open->current_view().ready())
            label = bounded(layout::excerpt(ready->page.elements, offset), MAX_EXCERPT_LABEL + 1);
    }
    std::string text = bounded(label.value_or(""), MAX_BOOKMARK_LABEL);
    if (text.empty()) text = fmt::format("Page {}", open->current_page + 1);
    config::DocEntry& entry = settings.settings.document_entry(key);
    if (entry.bookmarks.size() >= config::MAX_BOOKMARKS_PER_DOCUMENT) {
        notice = fmt::format("signet non ajouté : {} signets au plus", config::MAX_BOOKMARKS_PER_DOCUMENT);
        return;
    }
    std::uint64_t created = sys::unix_seconds();
    for (bool clash = true; clash;) {
        clash = std::any_of(entry.bookmarks.begin(), entry.bookmarks.end(), [&](const config::Bookmark& b) {
            return b.offset == offset && b.created == created;
        });
        if (clash) ++created;
    }
    entry.insert_bookmark({text, created, offset});
    settings.changed_documents.insert(key);
    settings.settings.tab = config::SidebarTab::Signets;
    notice = "signet ajouté : " + text;
    schedule_settings_save();
}

const std::vector<config::Bookmark>& App::document_bookmarks() const {
    static const std::vector<config::Bookmark> none;
    const loading::OpenDocument* open = document.loaded();
    const config::DocEntry* entry = open != nullptr && open->key ? entry_of(settings.settings, *open->key) : nullptr;
    return entry != nullptr ? entry->bookmarks : none;
}

void App::remove_document_bookmark(std::size_t index) {
    const loading::OpenDocument* open = document.loaded();
    if (open == nullptr || !open->key) return;
    settings.changed_documents.insert(*open->key);
    config::DocEntry& entry = settings.settings.document_entry(*open->key);
    if (index >= entry.bookmarks.size()) return;
    remove_bookmark(entry.bookmarks, index);
    schedule_settings_save();
}

config::Bookmark remove_bookmark(std::vector<config::Bookmark>& list, std::size_t index) {
    config::Bookmark removed = std::move(list[index]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return removed;
}

void App::toggle_fullscreen(ui::Context& ctx) {
    // A scripted run shows full-screen reading in the window as it is: the capture keeps its size.
    if (fullscreen == FullScreen::Off) {
        fullscreen = ctx.viewport().maximized.value_or(false) ? FullScreen::FromMaximized : FullScreen::FromNormal;
        last_pointer_activity = ctx.input().time;
        fullscreen_reached = false;
        overlay_rect.reset();
        if (!scripted_run) ctx.send_viewport_cmd(ui::vc::Fullscreen{true});
    } else {
        const bool was_maximized = fullscreen == FullScreen::FromMaximized;
        fullscreen = FullScreen::Off;
        if (!scripted_run) {
            ctx.send_viewport_cmd(ui::vc::Fullscreen{false});
            ctx.send_viewport_cmd(ui::vc::Maximized{was_maximized});
        }
    }
    ctx.request_repaint();
}

void App::toggle_theme(ui::Context& ctx) {
    settings.dark = !settings.dark;
    settings.dark_for_this_run = false;
    apply_theme(ctx, settings.dark);
    schedule_settings_save();
}

void App::set_text_size(const config::TextSize& size) {
    if (size == settings.text_size) return;
    const std::optional<nav::Position> at = current_position();
    settings.text_size = size;
    schedule_settings_save();
    // The text at the top of the view stays there at the new size.
    loading::OpenDocument* open = document.loaded();
    if (pageview::ReadyView* ready = open != nullptr ? open->current_ready() : nullptr; ready != nullptr && at)
        ready->set_anchor(pageview::ScrollAnchor::text(at->offset));
}

}  // namespace app

#include "config/settings_state.h"

#include "main/log.h"
#include "main/options.h"
#include "sys/clock.h"
#include "sys/file_lock.h"
#include "sys/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

namespace config {

namespace {

std::string shown(const std::filesystem::path& p) { return main_::displayed(p.native()); }

// Recent files: the paths this window removed stay out; the list this window
// changed goes first, otherwise the file's list keeps its order.
std::vector<std::filesystem::path> merge_recent(const std::vector<std::filesystem::path>& current,
                                                const std::vector<std::filesystem::path>& saved,
                                                const std::vector<std::filesystem::path>& file) {
    std::vector<std::filesystem::path> removed;
    for (const auto& p : saved)
        if (!contains_path(p.native(), current)) removed.push_back(p);
    const bool untouched = same_recent(current, saved);
    const auto& first = untouched ? file : current;
    const auto& second = untouched ? current : file;
    std::vector<std::filesystem::path> merged;
    for (const auto* list : {&first, &second}) {
        for (const auto& p : *list) {
            if (merged.size() == MAX_RECENTS) return merged;
            if (!contains_path(p.native(), removed) && !contains_path(p.native(), merged)) merged.push_back(p);
        }
    }
    return merged;
}

}  // namespace

Settings without_documents(const Settings& s) {
    Settings copy;
    copy.dark = s.dark;
    copy.text_size = s.text_size;
    copy.fonts = s.fonts;
    copy.panel = s.panel;
    copy.panel_width = s.panel_width;
    copy.tab = s.tab;
    copy.assoc = s.assoc;
    copy.recent = s.recent;
    return copy;
}

SettingsState SettingsState::load_from(std::optional<std::filesystem::path> path, bool saving_enabled) {
    SettingsState state;
    if (path) {
        LoadResult loaded = load(*path);
        if (loaded.settings) state.settings = std::move(*loaded.settings);
    }
    state.settings_path = std::move(path);
    state.saving_enabled = saving_enabled;
    state.dark = state.settings.dark;
    state.text_size = state.settings.text_size;
    state.saved_settings = without_documents(state.settings);
    return state;
}

std::chrono::nanoseconds SettingsState::now() const { return clock ? clock() : sys::monotonic_now(); }

void SettingsState::schedule_save() {
    if (!saving_enabled) return;
    save_deadline = now() + SETTINGS_SAVE_DELAY;
    save_pending = true;
}

bool SettingsState::save_due() const { return save_deadline && now() >= *save_deadline; }

Settings SettingsState::merged_with(Settings base) const {
    const Settings& cur = settings;
    const Settings& old = saved_settings;
    // A single value this window changed wins; any other keeps what the file holds.
    if (cur.dark != old.dark) base.dark = cur.dark;
    if (cur.text_size != old.text_size) base.text_size = cur.text_size;
    if (cur.fonts != old.fonts) base.fonts = cur.fonts;
    if (cur.panel != old.panel) base.panel = cur.panel;
    if (cur.panel_width != old.panel_width) base.panel_width = cur.panel_width;
    if (cur.tab != old.tab) base.tab = cur.tab;
    if (cur.assoc != old.assoc) base.assoc = cur.assoc;
    base.recent = merge_recent(cur.recent, old.recent, base.recent);

    // The entries this window changed, whole as it has them, then the file's others.
    std::vector<DocEntry> documents;
    documents.reserve(base.documents.size() + changed_documents.size());
    for (const DocEntry& e : cur.documents)
        if (changed_documents.contains(e.key())) documents.push_back(e);
    for (DocEntry& e : base.documents)
        if (!changed_documents.contains(e.key())) documents.push_back(std::move(e));
    base.documents = std::move(documents);
    base.prune_documents();
    return base;
}

SaveOutcome SettingsState::failed(const std::string& error) {
    const std::filesystem::path& path = *settings_path;
    main_::log("settings not written to " + shown(path) + ": " + error);
    save_pending = true;
    const std::uint32_t before = save_failures;
    if (save_failures < std::numeric_limits<std::uint32_t>::max()) ++save_failures;
    const std::chrono::seconds delay =
        std::min(std::chrono::seconds(2LL << std::min<std::uint32_t>(before, 6)), SETTINGS_RETRY_MAX);
    save_deadline = now() + delay;
    SaveOutcome outcome{SaveOutcome::Status::Failed, std::nullopt};
    if (save_failures == 1)
        outcome.notice = "réglages non enregistrés : " + error + " (nouvel essai dans " +
                         std::to_string(delay.count()) + " s)";
    return outcome;
}

void SettingsState::written(Settings file) {
    save_pending = false;
    save_failures = 0;
    // The window keeps its own look; it takes the file's lists and policy, which
    // may hold other windows' changes.
    file.dark = settings.dark;
    file.text_size = settings.text_size;
    file.fonts = std::move(settings.fonts);
    file.panel = settings.panel;
    file.panel_width = settings.panel_width;
    file.tab = settings.tab;
    settings = std::move(file);
    saved_settings = without_documents(settings);
    changed_documents.clear();
}

SaveOutcome SettingsState::save() {
    save_deadline.reset();
    if (!saving_enabled) return {};
    settings.dark = dark;
    settings.text_size = text_size;
    if (!settings_path) return {};
    const std::filesystem::path& path = *settings_path;

    // The lock file lives beside the settings file, so its folder must exist first.
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return failed(sys::error_text(ec.value()));
    }
    // Held from the re-read to the write: another window's save cannot slip in between and be lost.
    const sys::LockResult lock = sys::lock_exclusively(sys::lock_path_for(path), lock_wait);
    if (!lock.ok())
        return failed(lock.timed_out ? "another window keeps the settings file locked"
                                     : sys::error_text(lock.error_number));

    LoadResult file = load(path);
    if (file.error && !file.error->unreadable_file()) {
        // It may read next time: writing now would drop every entry this window never loaded.
        return failed(file.error->text());
    }
    if (file.error) {
        // A file this version cannot read is kept aside, never destroyed.
        std::filesystem::path aside = path;
        aside += ".unreadable";
        if (std::rename(path.c_str(), aside.c_str()) != 0) return failed(sys::error_text(errno));
        main_::log("settings at " + shown(path) + " unreadable (" + file.error->text() +
                   "): written from this window only");
        if (const int error = settings_writer(path, settings); error != 0) return failed(sys::error_text(error));
        written(settings);
        return {SaveOutcome::Status::Written, std::nullopt};
    }

    Settings merged = merged_with(file.settings ? std::move(*file.settings) : Settings{});
    if (const int error = settings_writer(path, merged); error != 0) return failed(sys::error_text(error));
    written(std::move(merged));
    return {SaveOutcome::Status::Written, std::nullopt};
}

}  // namespace config

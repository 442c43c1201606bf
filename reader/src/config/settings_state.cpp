/*
 * Saves one window's settings to a file that other windows share. `load_from` reads the file and
 * remembers its bytes. Each change pushes a deadline ahead. `save` takes the file's lock, then
 * reads the file again. If the bytes are still what this window last wrote, `save_over_own_file`
 * reuses the remembered entries without parsing. Otherwise `save_parsed` parses the file and
 * merges this window's changes into it. A three-way comparison decides what changed: current
 * values against `saved_settings`. `written` then makes the file's merged content the new
 * baseline, and `failed` sets a backing-off retry deadline.
 */
#include "config/settings_state.h"

#include "sys/atomic_file.h"
#include "sys/clock.h"
#include "sys/file_lock.h"
#include "sys/log.h"
#include "sys/sys.h"
#include "sys/paths.h"
#include "sys/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>
#include <utility>

namespace config {

namespace {

// Recent files: the paths this window removed stay out; the list this window
// changed goes first, otherwise the file's list keeps its order.
std::vector<std::filesystem::path> merge_recent(const std::vector<std::filesystem::path>& current,
                                                const std::vector<std::filesystem::path>& saved,
                                                const std::vector<std::filesystem::path>& file) {
    // Paths this window dropped since the last load or write. Example: saved [a,b], current [b]
    // gives removed [a].
    std::vector<std::filesystem::path> removed;
    for (const auto& p : saved)
        if (!contains_path(p.native(), current)) removed.push_back(p);
    // If this window left its list as it was, the file's order leads and other windows'
    // reorderings survive. Otherwise this window's list leads. Example: saved [a,b], current [b],
    // file [c,a,b] gives [b,c].
    const bool untouched = same_recent(current, saved);
    const auto& first = untouched ? file : current;
    const auto& second = untouched ? current : file;
    std::vector<std::filesystem::path> merged;
    for (const auto* list : {&first, &second}) {
        for (const auto& p : *list) {
            // The merged list never grows past MAX_RECENTS, even when both lists hold distinct
            // paths.
            if (merged.size() == MAX_RECENTS) return merged;
            if (!contains_path(p.native(), removed) && !contains_path(p.native(), merged)) merged.push_back(p);
        }
    }
    return merged;
}

}  // namespace

// Copies each value field by name. A field of Settings that is not listed here starts at its
// default, so it would look changed in every comparison against `saved_settings`.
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
    // A name without a file part would put the save and its lock file in some folder.
    if (path && !path->has_filename()) {
        sys::log("settings: no file name given (\"" + sys::shown_path(*path) + "\"): the settings live in memory only");
        // With the path cleared, `settings_path` stays empty and every `save` stops after updating
        // the in-memory values.
        path.reset();
    }
    if (path) {
        const FileBytes read = read_file_bytes(*path);
        SettingsRead loaded = load_bytes(read);
        if (loaded.settings) {
            state.settings = std::move(*loaded.settings);
            const std::string_view text = sys::utf8::as_text(*read.bytes);
            // The own-file memory is set only after a successful parse. An unreadable or missing
            // file leaves it empty, so the first save parses.
            state.remember_own_file(std::string(text), without_documents(state.settings), state.settings.documents);
        }
    }
    state.settings_path = std::move(path);
    state.saving_enabled = saving_enabled;
    state.dark = state.settings.dark;
    state.text_size = state.settings.text_size;
    // The baseline for the three-way merge: values that differ from it later count as this
    // window's changes.
    state.saved_settings = without_documents(state.settings);
    return state;
}

std::chrono::nanoseconds SettingsState::now() const { return clock ? clock() : sys::monotonic_now(); }

void SettingsState::schedule_save() {
    if (!saving_enabled) return;
    // Each change moves the deadline. Changes at 0 s and 1.0 s leave one save due at 2.5 s.
    save_deadline = now() + SETTINGS_SAVE_DELAY;
    save_pending = true;
}

bool SettingsState::save_due() const { return save_deadline && now() >= *save_deadline; }

void SettingsState::merge_values(Settings& base) const {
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
    // Recent files are always merged list by list, never taken whole from either side.
    base.recent = merge_recent(cur.recent, old.recent, base.recent);
}

Settings SettingsState::merged_with(Settings base) const {
    merge_values(base);
    const Settings& cur = settings;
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

DocumentKeyView SettingsState::OwnFile::key(std::size_t i) const {
    // Keys hold only the end offsets of their paths. With paths "ab" then "cde" stored as "abcde"
    // and ends 2 and 5, key(1) is substr(2, 3), which is "cde".
    const std::size_t start = i == 0 ? 0 : keys[i - 1].path_end;
    return {std::string_view(paths).substr(start, keys[i].path_end - start), keys[i].size, keys[i].time};
}

void SettingsState::remember_own_file(std::string text, Settings head, const std::vector<DocEntry>& documents) {
    OwnFile own;
    own.text = std::move(text);
    own.head = std::move(head);
    own.keys.reserve(documents.size());
    for (const DocEntry& e : documents) {
        own.paths += e.path.native();
        // The end offset is the running length of `paths` after appending, so the paths need no
        // separator.
        own.keys.push_back({own.paths.size(), e.size, e.modified});
    }
    own_file_ = std::move(own);
}

int SettingsState::write(const std::filesystem::path& path, const Settings& s) {
    SettingsText text = settings_text(s);
    if (const int error = settings_writer(path, s, text); error != 0) return error;
    // Only the head is parsed back: it holds what the parser may refuse (faces, sizes).
    std::optional<Settings> head;
    // If entries were cut or altered, the file would not read back as `s`, so the own-file memory
    // is dropped and the next save parses.
    if (text.holds_every_entry()) head = parse(std::string_view(text.text).substr(0, text.head_size));
    if (head)
        remember_own_file(std::move(text.text), std::move(*head), s.documents);
    else
        own_file_.reset();
    return 0;
}

std::optional<SaveOutcome> SettingsState::save_over_own_file(const std::filesystem::path& path) {
    const OwnFile& own = *own_file_;
    std::vector<DocEntry>& docs = settings.documents;
    // The unchanged entries must match the file's unchanged keys one for one and in the same
    // order. Only then is the file's document list exactly this window's.
    std::vector<bool> changed(docs.size());
    std::vector<std::size_t> order;  // the merged list, as indices into `docs`: changed entries first
    order.reserve(docs.size());
    for (std::size_t i = 0; i < docs.size(); ++i) {
        changed[i] = changed_documents.contains(docs[i].key());
        if (changed[i]) order.push_back(i);
    }
    std::size_t k = 0;
    // Walks the file's keys in order and skips those this window changed. `k` keeps its place
    // between calls.
    const auto next_unchanged = [&]() -> std::optional<DocumentKeyView> {
        while (k < own.keys.size()) {
            const DocumentKeyView key = own.key(k++);
            if (!changed_documents.contains(key)) return key;
        }
        return std::nullopt;
    };
    for (std::size_t i = 0; i < docs.size(); ++i) {
        if (changed[i]) continue;
        const std::optional<DocumentKeyView> key = next_unchanged();
        // A mismatch or a shortage of file keys means the lists differ. Returning nothing makes
        // `save` fall back to a full parse.
        if (!key || !same_key(*key, docs[i].key())) return std::nullopt;
        order.push_back(i);
    }
    // A file entry left over that this window lacks also needs the full merge.
    if (next_unchanged()) return std::nullopt;

    // What the full merge would give, the file's entries being this window's: moved,
    // not copied, and put back if the write fails.
    Settings merged = own.head;
    merge_values(merged);
    std::vector<std::size_t> taken;
    taken.reserve(order.size());
    merged.documents.reserve(order.size());
    for (std::size_t p = 0; p < order.size(); ++p) {
        // Entries that `Settings::kept_at` refuses at their merged position stay in `docs` and are
        // not written.
        if (!Settings::kept_at(p, docs[order[p]])) continue;
        merged.documents.push_back(std::move(docs[order[p]]));
        taken.push_back(order[p]);
    }
    if (const int error = write(path, merged); error != 0) {
        // `taken[j]` is the index the j-th written entry was moved from, so each goes back to its
        // place.
        for (std::size_t j = 0; j < taken.size(); ++j) docs[taken[j]] = std::move(merged.documents[j]);
        return failed(sys::error_text(error));
    }
    written(std::move(merged));
    return SaveOutcome{SaveOutcome::Status::Written, std::nullopt};
}

SaveOutcome SettingsState::failed(const std::string& error) {
    const std::filesystem::path& path = *settings_path;
    sys::log("settings not written to " + sys::shown_path(path) + ": " + error);
    save_pending = true;
    const std::uint32_t before = save_failures;
    // The count saturates at its maximum instead of wrapping to 0, which would show the notice
    // again.
    if (save_failures < std::numeric_limits<std::uint32_t>::max()) ++save_failures;
    // The shift uses the count before this failure: 0 gives 2 s, then 4, 8, 16, 32, and 5 gives
    // 64, which is cut to 60. Capping the shift at 6 keeps it small.
    const std::chrono::seconds delay =
        std::min(std::chrono::seconds(2LL << std::min<std::uint32_t>(before, 6)), SETTINGS_RETRY_MAX);
    save_deadline = now() + delay;
    SaveOutcome outcome{SaveOutcome::Status::Failed, std::nullopt};
    // Only the first failure in a row yields a notice; later ones are logged only.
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
    // Cleared after a write, so a later change is measured against what the file now holds.
    changed_documents.clear();
}

SaveOutcome SettingsState::save() {
    // Cleared before any early return, so `save_due` stops firing even when nothing is written.
    save_deadline.reset();
    if (!saving_enabled) return {};
    // A theme from --dark is not stored. The saved theme changes only when the user switches it,
    // which the caller records.
    if (!dark_for_this_run) settings.dark = dark;
    settings.text_size = text_size;
    if (!settings_path) return {};
    const std::filesystem::path& path = *settings_path;

    // The lock file lives beside the settings file, so its folder must exist first.
    if (path.has_parent_path()) {
        std::error_code ec;
        // Without the folder, the lock file beside the settings file could not be created.
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return failed(sys::error_text(ec.value()));
    }
    // Held from the re-read to the write: another window's save cannot slip in between and be lost.
    const sys::LockResult lock = sys::lock_exclusively(sys::lock_path_for(path), lock_wait);
    if (!lock.ok())
        return failed(lock.timed_out ? "another window keeps the settings file locked"
                                     : sys::error_text(lock.error_number));

    // Read under the lock, so no other save can land between this read and the write.
    const FileBytes read = read_file_bytes(path);
    if (reuse_own_file && own_file_ && read.bytes &&
        std::string_view(own_file_->text) == sys::utf8::as_text(*read.bytes)) {
        if (std::optional<SaveOutcome> outcome = save_over_own_file(path)) return *outcome;
    }
    SaveOutcome outcome = save_parsed(path, load_bytes(read));
    // Tells a caller whether the full read path ran with a file present.
    outcome.file_parsed = read.bytes.has_value();
    return outcome;
}

SaveOutcome SettingsState::save_parsed(const std::filesystem::path& path, SettingsRead file) {
    // A system error may pass. Writing now would replace entries this window never loaded.
    if (file.error && !file.error->unreadable_file()) {
        // It may read next time: writing now would drop every entry this window never loaded.
        return failed(file.error->text());
    }
    if (file.error) {
        // A file this version cannot read is kept aside, never destroyed; where a link names it,
        // the link stays and leads to the new file.
        std::filesystem::path unreadable;
        // For a symbolic link, the target is what gets renamed aside, so the link keeps its name.
        if (const int error = sys::link_destination(path, unreadable); error != 0)
            return failed(sys::error_text(error));
        std::filesystem::path aside = unreadable;
        aside += ".unreadable";
        // If the rename fails, nothing is written and the unreadable file stays in place.
        if (std::rename(unreadable.c_str(), aside.c_str()) != 0) return failed(sys::error_text(errno));
        sys::log("settings at " + sys::shown_path(path) + " unreadable (" + file.error->text() +
                 "): written from this window only");
        if (const int error = write(path, settings); error != 0) return failed(sys::error_text(error));
        written(settings);
        return {SaveOutcome::Status::Written, std::nullopt};
    }

    // A missing file merges into the defaults, so the result holds this window's settings and
    // changed entries.
    Settings merged = merged_with(file.settings ? std::move(*file.settings) : Settings{});
    if (const int error = write(path, merged); error != 0) return failed(sys::error_text(error));
    written(std::move(merged));
    return {SaveOutcome::Status::Written, std::nullopt};
}

}  // namespace config

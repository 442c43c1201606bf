// The settings of one window and their saving: what the window changed since its
// last write, when the next save is due, and the save itself, which re-reads the
// shared file, merges this window's changes into it and writes the result.
#pragma once

#include "config/document_key.h"
#include "config/settings.h"
#include "config/settings_file.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace config {

// Writes the text made from settings to a path; 0 or an errno. `config::save_text`
// in the program.
using SettingsWriter = std::function<int(const std::filesystem::path&, const Settings&, const SettingsText&)>;
// A monotonic clock (`sys::monotonic_now` in the program).
using SettingsClock = std::function<std::chrono::nanoseconds()>;

// A change moves the save this far ahead, so a burst of changes ends in one save.
inline constexpr std::chrono::nanoseconds SETTINGS_SAVE_DELAY = std::chrono::milliseconds(1500);
// How long a save waits for another window's save of the same file.
inline constexpr std::chrono::milliseconds SETTINGS_LOCK_WAIT = std::chrono::seconds(2);
// The longest wait between two attempts after failures.
inline constexpr std::chrono::seconds SETTINGS_RETRY_MAX = std::chrono::seconds(60);

// What a save did.
struct SaveOutcome {
    enum class Status : std::uint8_t {
        Skipped,  // saving is off for this run, or there is no settings file
        Written,
        Failed,   // logged; retried at the deadline set
    };
    Status status = Status::Skipped;
    std::optional<std::string> notice;  // for the user, on the first failure of a row only
    bool file_parsed = false;  // the file was there and parsed, not found as this window last left it
};

struct SettingsState {
    Settings settings;        // the current settings; the window's commands change them
    Settings saved_settings;  // as last loaded or written, without documents: tells what changed
    bool dark = false;        // the theme in force in the window, copied into `settings` at each save
    // `dark` came from --dark, not from the user's choice: the stored theme stays until
    // the user switches it.
    bool dark_for_this_run = false;
    TextSize text_size;       // the text size in force, likewise
    DocKeySet changed_documents;  // documents whose entry changed since the last write
    std::optional<std::filesystem::path> settings_path;  // none: the settings live in memory only
    SettingsWriter settings_writer = config::save_text;
    SettingsClock clock;      // sys::monotonic_now when empty
    std::optional<std::chrono::nanoseconds> save_deadline;  // on `clock`
    bool save_pending = false;        // a save is wanted or the last one failed
    std::uint32_t save_failures = 0;  // failed saves in a row; stays at its maximum
    bool saving_enabled = true;       // false in a scripted screenshot run
    std::chrono::milliseconds lock_wait = SETTINGS_LOCK_WAIT;
    // false: every save parses the file, even one that still holds what this window
    // last wrote (the tests compare both ways).
    bool reuse_own_file = true;

    // The state at start: the file's settings (the defaults when there is no path,
    // no file or an unreadable one; the first save reports that), the theme and
    // text size taken from them, and the saved copy. A path without a file name
    // ("", "dir/") is logged and taken as none: nothing is written, nor locked.
    static SettingsState load_from(std::optional<std::filesystem::path> path, bool saving_enabled);

    // After every change of a setting: the save is due SETTINGS_SAVE_DELAY from now.
    // Nothing when saving is off.
    void schedule_save();

    // Whether a deadline is set and reached.
    bool save_due() const;

    // Whether the window's exit must save: a save is pending or scheduled.
    bool save_wanted() const { return save_pending || save_deadline.has_value(); }

    // Merges this window's changes into the file and writes it. A failure keeps
    // everything for the next attempt, which is due 2, 4, 8, 16, 32 and then every
    // 60 seconds. Holds the file's lock from the re-read to the write. The window
    // records its reading position just before, unless saving is off.
    SaveOutcome save();

    std::chrono::nanoseconds now() const;

private:
    // The file as this window last read or wrote it, kept while parsing it gives
    // back every entry as the window had it: a save that finds the same bytes
    // again need not parse them, and most saves find them.
    struct OwnFile {
        std::string text;
        Settings head;      // its settings but the documents
        std::string paths;  // its entries' paths, one after another
        struct Key {
            std::size_t path_end;  // in `paths`; the path starts where the previous one ends
            std::uint64_t size, time;
        };
        std::vector<Key> keys;  // its entries, in its order
        DocumentKeyView key(std::size_t i) const;
    };

    void merge_values(Settings& base) const;
    Settings merged_with(Settings base) const;
    // The save when the file still holds `own_file_`; nothing when this window's
    // unchanged entries are not the file's (it moved, added or dropped one without
    // recording a change), which takes a full re-read.
    std::optional<SaveOutcome> save_over_own_file(const std::filesystem::path& path);
    SaveOutcome save_parsed(const std::filesystem::path& path, SettingsRead file);
    int write(const std::filesystem::path& path, const Settings& s);
    void remember_own_file(std::string text, Settings head, const std::vector<DocEntry>& documents);
    SaveOutcome failed(const std::string& error);
    void written(Settings written);

    std::optional<OwnFile> own_file_;
};

// `s` with an empty document list.
Settings without_documents(const Settings& s);

}  // namespace config

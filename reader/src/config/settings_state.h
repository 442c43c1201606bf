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

namespace config {

// Writes settings to a path; 0 or an errno. `config::save` in the program.
using SettingsWriter = std::function<int(const std::filesystem::path&, const Settings&)>;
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
};

struct SettingsState {
    Settings settings;        // the current settings; the window's commands change them
    Settings saved_settings;  // as last loaded or written, without documents: tells what changed
    bool dark = false;        // the theme in force in the window, copied into `settings` at each save
    TextSize text_size;       // the text size in force, likewise
    DocKeySet changed_documents;  // documents whose entry changed since the last write
    std::optional<std::filesystem::path> settings_path;  // none: the settings live in memory only
    SettingsWriter settings_writer = config::save;
    SettingsClock clock;      // sys::monotonic_now when empty
    std::optional<std::chrono::nanoseconds> save_deadline;  // on `clock`
    bool save_pending = false;        // a save is wanted or the last one failed
    std::uint32_t save_failures = 0;  // failed saves in a row; stays at its maximum
    bool saving_enabled = true;       // false in a scripted screenshot run
    std::chrono::milliseconds lock_wait = SETTINGS_LOCK_WAIT;

    // The state at start: the file's settings (the defaults when there is no path,
    // no file or an unreadable one; the first save reports that), the theme and
    // text size taken from them, and the saved copy.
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
    Settings merged_with(Settings base) const;
    SaveOutcome failed(const std::string& error);
    void written(Settings written);
};

// `s` with an empty document list.
Settings without_documents(const Settings& s);

}  // namespace config

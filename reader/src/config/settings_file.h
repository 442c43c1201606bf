// The settings file: one small UTF-8 text per user, shared by every window. A
// header line, then one record per line, each a key and its value words.
#pragma once

#include "config/settings.h"
#include "sys/paths.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// A reader refuses a longer file and the writer never writes one.
inline constexpr std::size_t MAX_SETTINGS_BYTES = 8'388'608;

// "<data folder>/Quorvin Reader/quorvin-reader-settings.txt"; none when the per-user
// data folder is unknown (the settings then live in memory only).
std::optional<std::filesystem::path> default_path(const sys::EnvReader& read_env = {});

// Why the settings file could not be read.
struct SettingsError {
    enum class Kind : std::uint8_t {
        System,       // the system refused to open or read it (errno kept)
        NotRegular,   // a folder, FIFO or device
        TooLarge,     // over MAX_SETTINGS_BYTES
        NotSettings,  // the first line is not the header of this version (an empty file too)
    };
    Kind kind = Kind::System;
    int error_number = 0;

    // The system's message, "not a regular file", "settings file too large" or
    // "not a settings file of this version".
    std::string text() const;

    // The file is there but this version cannot read it, whenever it is tried;
    // other errors may pass.
    bool unreadable_file() const { return kind == Kind::TooLarge || kind == Kind::NotSettings; }

    friend bool operator==(const SettingsError&, const SettingsError&) = default;
};

// The three outcomes of reading: settings, no file at all, or an error.
struct SettingsRead {
    std::optional<Settings> settings;
    std::optional<SettingsError> error;
    bool missing() const { return !settings && !error; }
};

// The bytes of the file at `path`: no text and no error when there is no file.
struct FileBytes {
    std::optional<std::vector<std::uint8_t>> bytes;
    std::optional<SettingsError> error;
};
FileBytes read_file_bytes(const std::filesystem::path& path);

// Parses what `read_file_bytes` read.
SettingsRead load_bytes(const FileBytes& read);

// Reads and parses the file at `path`.
SettingsRead load(const std::filesystem::path& path);

// Parses the text of a settings file (UTF-8; ill-formed bytes read as U+FFFD).
// Nothing when the first line is not the header; lines that are not accepted are
// skipped one by one.
std::optional<Settings> parse(std::string_view text);

// The file's text for `settings`, cut to MAX_SETTINGS_BYTES at the first document
// that does not fit whole or in part. Entries and recent paths whose path is not
// UTF-8 are left out: the format cannot hold them.
struct SettingsText {
    std::string text;
    std::size_t head_size = 0;           // the lines before the first document's
    std::size_t documents_left_out = 0;  // from the first that did not fit to the end
    std::size_t paths_left_out = 0;      // recent paths and entries
    // Entries that would read back other than they are: a label that is not UTF-8,
    // more bookmarks than an entry keeps.
    std::size_t entries_altered = 0;

    // Whether parsing the text gives back every document entry as it is.
    bool holds_every_entry() const {
        return documents_left_out == 0 && paths_left_out == 0 && entries_altered == 0;
    }
};
SettingsText settings_text(const Settings& settings);

// Writes `text`, made from `settings`, to `path` whole (creating missing folders),
// logging a cut document list and, once per process and path, every path left
// out for not being UTF-8. Returns 0 or the errno of the failed step; the file is
// then as it was. Any thread.
int save_text(const std::filesystem::path& path, const Settings& settings, const SettingsText& text);
int save(const std::filesystem::path& path, const Settings& settings);

// `text` as one quoted word of the file.
std::string quote(std::string_view text);

}  // namespace config

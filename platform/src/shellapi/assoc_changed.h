// Telling the desktop that file associations changed. The registry store is ours alone,
// so the association it holds is mirrored into a desktop entry that file managers read:
// present while the .pdb open-with list names the reader's ProgID, gone otherwise.
#pragma once

#include "sys/paths.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace shellapi {

inline constexpr std::string_view MIRRORED_PROG_ID = "Quorvin.Reader.pdb";
inline constexpr std::string_view OPEN_WITH_KEY = "Software\\Classes\\.pdb\\OpenWithProgids";
inline constexpr std::string_view DESKTOP_FILE_NAME = "quorvin-reader.desktop";

// One Exec argument in Desktop Entry form, as written in the file: in double quotes with
// `"`, `` ` ``, `$` and `\` escaped, then string-escaped (so a backslash becomes four), `%`
// doubled. None for text that is not UTF-8.
std::optional<std::string> desktop_exec_argument(std::string_view argument);

// The whole desktop entry that opens .pdb files with `program`; none when its path has
// no UTF-8 form.
std::optional<std::string> desktop_entry(const std::filesystem::path& program);

// "$XDG_DATA_HOME/applications/quorvin-reader.desktop" (XDG_DATA_HOME when absolute, else
// $HOME/.local/share); none without either.
std::optional<std::filesystem::path> desktop_file_path(const sys::EnvReader& read_env = {});

// Why the desktop entry could not follow the registry store.
struct DesktopEntryFault {
    enum class Step : std::uint8_t {
        Write,        // the entry was to be written
        Remove,       // the entry was to be removed
        ProgramPath,  // the entry was to be written, but the program's path is unknown
    };
    Step step = Step::Write;
    int error = 0;  // the errno; for ProgramPath 0 when the path has no UTF-8 form
    friend bool operator==(const DesktopEntryFault&, const DesktopEntryFault&) = default;
};

// Writes or removes the desktop entry to match the registry store, then runs
// update-desktop-database on its folder when that program exists. What goes wrong is
// logged and returned, so that the caller can tell the user the desktop did not follow;
// no data folder at all is no fault (there is no entry to keep).
std::optional<DesktopEntryFault> sh_change_notify_assoc_changed();

}  // namespace shellapi

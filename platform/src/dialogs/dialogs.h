// The desktop's file-open dialog, shown by zenity or kdialog as a child program: the reader
// links no second GUI toolkit, and the person gets their own desktop's file chooser.
#pragma once

#include "process/process.h"
#include "sys/paths.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dialogs {

// A named filter: files whose name ends with a dot and one of the extensions; "*" matches
// every file.
struct FileFilter {
    std::string_view name;
    std::span<const std::string_view> extensions;
};

enum class Backend : std::uint8_t { None, Zenity, Kdialog };

// kdialog on a KDE desktop (XDG_CURRENT_DESKTOP) when it is on PATH; else zenity when on
// PATH; else kdialog when on PATH; else none. `env` reads the environment (empty: the process's).
Backend dialog_backend(const sys::EnvReader& env = {});

// The argument vectors of the two programs for `filters`, the first filter selected.
std::vector<std::string> zenity_arguments(std::span<const FileFilter> filters);
std::vector<std::string> kdialog_arguments(std::span<const FileFilter> filters);

struct OpenOutcome {
    enum class Kind : std::uint8_t {
        Chosen,     // `path` holds the file
        Cancelled,  // the person closed the dialog
        Failed,     // the program could not start, crashed or answered nothing usable
        NoBackend,  // neither zenity nor kdialog is installed
    };
    Kind kind = Kind::Failed;
    std::filesystem::path path;
};

// Shows the dialog of the process's environment and waits for it; `wait` is called while
// it is shown (see process::run).
OpenOutcome open_file_dialog(std::span<const FileFilter> filters, const process::WaitCallback& wait = {});

}  // namespace dialogs

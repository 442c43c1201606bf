/*
 * Makes the desktop entry follow the registry store: whether the open-with key holds the reader's
 * ProgID value decides whether the entry is written with the running program's path or removed.
 * Afterwards update-desktop-database is run on the entry's folder when it can be found. Faults are
 * logged and handed back as DesktopEntryFault. Environment reads go through an optional reader, so
 * a caller can supply the values.
 */
#include "shellapi/assoc_changed.h"

#include "process/process.h"
#include "registry/registry.h"
#include "sys/atomic_file.h"
#include "sys/log.h"
#include "sys/utf8.h"

#include <cstdlib>
#include <cstring>
#include <system_error>
#include <vector>

namespace shellapi {
namespace {

std::optional<std::string> env(const sys::EnvReader& read_env, const char* name) {
    // A given reader alone answers; the process environment is read only without one.
    if (read_env) return read_env(name);
    const char* v = std::getenv(name);
    if (v == nullptr) return std::nullopt;
    return std::string(v);
}

std::optional<std::filesystem::path> absolute(std::optional<std::string> v) {
    // A relative or empty value counts as unset, so the next variable is tried.
    if (!v || v->empty() || v->front() != '/') return std::nullopt;
    return std::filesystem::path(*v);
}

bool listed_in_open_with() {
    reg::Hkey key;
    if (reg::reg_open_key_ex(reg::HKEY_CURRENT_USER, OPEN_WITH_KEY, 0, reg::KEY_READ, &key) != reg::ERROR_SUCCESS)
        return false;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    // With no buffer only the size is asked for; success means the value exists, whatever its type
    // or data.
    const reg::Status status = reg::reg_query_value_ex(key, MIRRORED_PROG_ID, &type, nullptr, &size);
    reg::reg_close_key(key);
    return status == reg::ERROR_SUCCESS;
}

}  // namespace

std::optional<std::string> desktop_exec_argument(std::string_view argument) {
    if (!sys::utf8::is_valid(argument)) return std::nullopt;
    // The quoting rule first, then the string rule on its result.
    std::string quoted = "\"";
    // Quoting first: a\b becomes "a\\b". The string pass below then doubles each backslash, giving
    // "a\\\\b" in the file.
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (const char c : quoted) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            // A field code starts with %, so a literal one is doubled.
            case '%': out += "%%"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> desktop_entry(const std::filesystem::path& program) {
    const std::optional<std::string> exec = desktop_exec_argument(program.native());
    if (!exec) return std::nullopt;
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quorvin Reader\n"
           "Comment=Quorvin Reader document\n"
           "Exec=" + *exec + " %f\n"
           "MimeType=application/vnd.palm;application/x-aportisdoc;\n"
           "Categories=Office;Viewer;\n"
           "Terminal=false\n";
}

std::optional<std::filesystem::path> desktop_file_path(const sys::EnvReader& read_env) {
    std::optional<std::filesystem::path> data = absolute(env(read_env, "XDG_DATA_HOME"));
    if (!data) {
        const std::optional<std::filesystem::path> home = absolute(env(read_env, "HOME"));
        if (!home) return std::nullopt;
        data = *home / ".local" / "share";
    }
    return *data / "applications" / std::string(DESKTOP_FILE_NAME);
}

std::optional<DesktopEntryFault> sh_change_notify_assoc_changed() {
    const std::optional<std::filesystem::path> file = desktop_file_path();
    if (!file) return std::nullopt;
    std::error_code ec;
    // The value present means write the entry; absent means remove it.
    if (listed_in_open_with()) {
        const sys::PathResult program = sys::executable_path();
        const std::optional<std::string> entry = program.ok() ? desktop_entry(program.path) : std::nullopt;
        if (!entry) {
            sys::log("desktop entry not written: the program's path has no UTF-8 form or cannot be found");
            return DesktopEntryFault{DesktopEntryFault::Step::ProgramPath, program.error_number};
        }
        // Its error is left aside; write_atomically reports a folder that cannot be written.
        std::filesystem::create_directories(file->parent_path(), ec);
        if (const int error = sys::write_atomically(*file, *entry); error != 0) {
            sys::log("desktop entry not written: " + sys::utf8::sanitize(file->native()) + ": " + std::strerror(error));
            return DesktopEntryFault{DesktopEntryFault::Step::Write, error};
        }
    } else {
        // A folder on the way that is no folder holds no entry either.
        if (!std::filesystem::remove(*file, ec) && ec && ec != std::errc::not_a_directory) {
            sys::log("desktop entry not removed: " + sys::utf8::sanitize(file->native()) + ": " + ec.message());
            return DesktopEntryFault{DesktopEntryFault::Step::Remove, ec.value()};
        }
    }
    // Without the tool the desktop finds the entry on its own next scan.
    if (!process::find_in_path("update-desktop-database")) return std::nullopt;
    const std::vector<std::string> argv{"update-desktop-database", file->parent_path().native()};
    // Its outcome is not checked; the entry already matches the store.
    process::run(argv);
    return std::nullopt;
}

}  // namespace shellapi

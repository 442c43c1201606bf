/*
 * Runs xdg-open on an address and turns how it ended into the shell-style numbers.
 */
#include "shellapi/shellapi.h"

#include "process/process.h"

#include <cerrno>
#include <vector>

namespace shellapi {

std::intptr_t from_exit(int spawn_error, const int* exit_code) {
    // ENOENT and EACCES mean xdg-open is missing or cannot run.
    if (spawn_error != 0) return spawn_error == ENOENT || spawn_error == EACCES ? NO_ASSOCIATION : ACCESS_DENIED;
    if (exit_code == nullptr) return ACCESS_DENIED;  // ended by a signal
    // xdg-open exits 1 for a syntax error, 2 for a missing file, 3 for a missing tool.
    switch (*exit_code) {
        case 0: return OPENED;
        case 1: return OUT_OF_MEMORY;
        case 2: return FILE_NOT_FOUND;
        case 3: return NO_ASSOCIATION;
        default: return ACCESS_DENIED;
    }
}

std::intptr_t shell_execute_open(const std::string& url) {
    const std::vector<std::string> argv{"xdg-open", url};
    const process::Outcome out = process::run(argv);
    return from_exit(out.spawn_error, out.exit_code ? &*out.exit_code : nullptr);
}

}  // namespace shellapi

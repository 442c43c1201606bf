#include "main/log.h"

#include "sys/log.h"

namespace main_ {

bool LogPath::set(std::string path) {
    // Never freed: the log path outlives every thread that may still log at exit.
    auto* owned = new std::string(std::move(path));
    const std::string* expected = nullptr;
    if (path_.compare_exchange_strong(expected, owned, std::memory_order_acq_rel)) return true;
    delete owned;
    return false;
}

int log_line(const std::string& path, std::string_view text) { return sys::log_line(path, text); }

void log(std::string_view text) {
    if (const std::string* path = LOG_PATH.get()) log_line(*path, text);
}

}  // namespace main_

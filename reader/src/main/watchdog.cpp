#include "main/watchdog.h"

#include "sys/log.h"

#include <cstdio>
#include <fmt/format.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace main_ {

void screenshot_watchdog(std::chrono::nanoseconds delay) {
    std::this_thread::sleep_for(delay);
    const std::string text = fmt::format("screenshot run still alive after {} s; exiting", WATCHDOG_SECONDS);
    sys::log(text);
    const std::string line = "error: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stdout);
    // Nothing of the window is closed in order: it may be the part that hangs.
    ::_exit(1);
}

void start_watchdog(std::chrono::nanoseconds delay) {
    try {
        std::thread(screenshot_watchdog, delay).detach();
    } catch (const std::system_error&) {
    }
}

}  // namespace main_

/*
 * Keeps the process-wide panic handler behind a mutex and raises panics through it: raise runs a
 * copy of the current handler, then throws Panic. install_panic_hook puts a log-writing handler in
 * front of whatever was installed. Each panic is then written to the log file before being passed
 * to the handler it replaced, which is the default report when none had been set.
 */
#include "main/panic.h"

#include "sys/log.h"
#include "sys/thread.h"

#include <fmt/format.h>

#include <cstdio>
#include <mutex>

namespace main_ {

namespace {

std::mutex g_mutex;
PanicHandler g_handler;  // empty: the default

// A copy is run outside the lock, so a handler may log, print or even panic
// (a nested panic from a handler throws like any other).
PanicHandler current_handler() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // An empty handler stands for the default, so set_panic_handler with an empty function
    // restores it.
    return g_handler ? g_handler : PanicHandler(default_panic_handler);
}

[[noreturn]] void raise(std::optional<std::string_view> message, SourceLocation location) {
    current_handler()(PanicInfo{message, location});
    // The throw happens even when the handler returns normally, so execution never continues past
    // a panic call.
    throw Panic(std::string(message.value_or("(no message)")), location);
}

}  // namespace

std::string panic_text(const PanicInfo& info) {
    return fmt::format("panic in thread '{}' at {}:{}:{}: {}", sys::thread_name(), info.location.file_name(),
                       info.location.line(), info.location.column(), info.message.value_or("(no message)"));
}

void default_panic_handler(const PanicInfo& info) {
    const std::string line = panic_text(info) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

PanicHandler take_panic_handler() {
    std::lock_guard<std::mutex> lock(g_mutex);
    PanicHandler taken = std::move(g_handler);
    g_handler = nullptr;
    // The result is never empty, so the chained hook always has a handler to pass the panic on to.
    return taken ? taken : PanicHandler(default_panic_handler);
}

void set_panic_handler(PanicHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_handler = std::move(handler);
}

void panic_hook(const std::string& log_path, const PanicHandler& previous, const PanicInfo& info) {
    sys::log_line(log_path, panic_text(info));
    if (previous) previous(info);
}

void install_panic_hook(std::string log_path) {
    PanicHandler previous = take_panic_handler();
    set_panic_handler([path = std::move(log_path), previous = std::move(previous)](const PanicInfo& info) {
        panic_hook(path, previous, info);
    });
}

void panic(std::string_view message, SourceLocation location) { raise(message, location); }

void panic(SourceLocation location) { raise(std::nullopt, location); }

}  // namespace main_

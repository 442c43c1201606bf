// Internal failures ("panics"): a broken invariant stops the work of the thread
// that meets it. `panic` runs the installed handler (the log's hook, then the
// default report on standard error) and throws `Panic`. The entry points of
// worker threads catch it (the thread helper does, the loader turns it into its
// load error); nothing catches it on the main thread, where it ends the program
// through std::terminate once reported.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

namespace main_ {

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// The standard type's part that panics use, for a compiler whose library lacks it
// (clang 14 with libstdc++ 12, the fuzz tree).
class SourceLocation {
public:
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            std::uint_least32_t line = __builtin_LINE(),
                                            std::uint_least32_t column = __builtin_COLUMN()) noexcept {
        SourceLocation l;
        l.file_ = file;
        l.line_ = line;
        l.column_ = column;
        return l;
    }
    constexpr const char* file_name() const noexcept { return file_; }
    constexpr std::uint_least32_t line() const noexcept { return line_; }
    constexpr std::uint_least32_t column() const noexcept { return column_; }

private:
    const char* file_ = "";
    std::uint_least32_t line_ = 0;
    std::uint_least32_t column_ = 0;
};
#endif

struct PanicInfo {
    std::optional<std::string_view> message;  // none for a panic raised without a text
    SourceLocation location;                  // the failed check
};

using PanicHandler = std::function<void(const PanicInfo&)>;

// "panic in thread '<name>' at <file>:<line>:<column>: <message or (no message)>",
// named after the calling thread ("main" on the process's main thread, "unnamed"
// on a thread started without a name).
std::string panic_text(const PanicInfo& info);

// Writes panic_text to standard error: the handler in place before any other.
void default_panic_handler(const PanicInfo& info);

// Removes the installed handler and returns it (the default handler when none
// was set), so that a new handler can own it and chain to it.
PanicHandler take_panic_handler();

// Installs `handler` for every later panic of any thread (empty: the default).
void set_panic_handler(PanicHandler handler);

// The body of the log's handler: writes panic_text to the log file at `log_path`
// (never LOG_PATH), then hands the panic to `previous`.
void panic_hook(const std::string& log_path, const PanicHandler& previous, const PanicInfo& info);

// Installs a handler that owns a copy of `log_path` and the handler it replaces,
// and runs panic_hook with them. Called once at start-up, when there is a log.
void install_panic_hook(std::string log_path);

// What a panic throws once reported.
class Panic : public std::runtime_error {
public:
    Panic(const std::string& message, SourceLocation location) : std::runtime_error(message), location_(location) {}
    const SourceLocation& location() const noexcept { return location_; }

private:
    SourceLocation location_;
};

[[noreturn]] void panic(std::string_view message, SourceLocation location = SourceLocation::current());
[[noreturn]] void panic(SourceLocation location = SourceLocation::current());

// Panics unless `ok`; the location is the caller's.
inline void check(bool ok, std::string_view message, SourceLocation location = SourceLocation::current()) {
    if (!ok) panic(message, location);
}
inline void check(bool ok, SourceLocation location = SourceLocation::current()) {
    if (!ok) panic(location);
}

}  // namespace main_

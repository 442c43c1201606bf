// Crashes reach the log: an abort, a failed assertion or a fault writes one line in the
// panic report's form before the process ends as it would have.
#pragma once

#include <cstddef>
#include <string>

namespace main_ {

// "panic in thread '<name>' at <where>: fatal signal <NAME> (<what>)" without the line
// feed, written into `out` (cut to fit, always terminated); returns its length. <where> is
// the faulting instruction for a fault the processor raised, "(unknown)" otherwise.
// Async-signal-safe.
std::size_t fatal_signal_text(int signal, const char* thread, const void* pc, char* out, std::size_t size) noexcept;

// Opens the log at `log_path` for appending and keeps it open for the rest of the process,
// then catches SIGABRT, SIGSEGV, SIGBUS, SIGFPE and SIGILL (on an alternate stack, so a
// stack overflow is reported too). The handler writes one timestamped line in a single
// write, puts back the disposition it replaced and lets the signal take it. Returns
// false when the log cannot be opened (nothing is installed then).
bool log_fatal_signals(const std::string& log_path);

}  // namespace main_

/*
 * Reports a fatal signal in the log as one timestamped line, then lets the signal end the process
 * under its earlier disposition. log_fatal_signals must run first: it opens g_fd, sets up the
 * alternate stack and installs on_fatal_signal, saving each replaced disposition in g_previous at
 * its SIGNALS index. The handler formats its line only into fixed buffers through Out and
 * fatal_signal_text, so it never allocates or locks while the signal is handled.
 */
#include "main/fatal_signals.h"

#include "sys/thread.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

namespace main_ {

namespace {

struct Named {
    int signal;
    const char* name;
    const char* what;
};
constexpr std::array<Named, 5> SIGNALS{{{SIGABRT, "SIGABRT", "abort"},
                                        {SIGSEGV, "SIGSEGV", "invalid memory access"},
                                        {SIGBUS, "SIGBUS", "bus error"},
                                        {SIGFPE, "SIGFPE", "arithmetic error"},
                                        {SIGILL, "SIGILL", "illegal instruction"}}};

int g_fd = -1;
struct sigaction g_previous[SIGNALS.size()];

// Bounded appends: nothing here may allocate or lock.
struct Out {
    char* p;
    std::size_t size;
    std::size_t n = 0;
    void put(const char* s) noexcept {
        for (; *s != '\0'; ++s) put(*s);
    }
    void put(char c) noexcept {
        // Keeps the last byte free for the terminator that fatal_signal_text writes; characters
        // past that are dropped.
        if (n + 1 < size) p[n++] = c;
    }
    void decimal(std::uint64_t v) noexcept {
        // A 64-bit value has at most 20 digits, gathered lowest first and then put in reverse.
        char digits[24];
        int k = 0;
        do {
            digits[k++] = char('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (k > 0) put(digits[--k]);
    }
    void hex(std::uintptr_t v) noexcept {
        put("0x");
        bool started = false;
        for (int shift = int(sizeof v * 8) - 4; shift >= 0; shift -= 4) {
            const unsigned d = unsigned(v >> shift) & 0xF;
            // Leading zero digits are skipped, but the lowest digit is always printed: 0 gives
            // 0x0, and 0x1a0 gives 0x1a0.
            if (d == 0 && !started && shift != 0) continue;
            started = true;
            put("0123456789abcdef"[d]);
        }
    }
};

// Reads the program counter saved in the signal's context. On other architectures none is known,
// and the line says (unknown).
const void* instruction_of(void* context) noexcept {
    if (context == nullptr) return nullptr;
    [[maybe_unused]] const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<const void*>(uc->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    // Sent by a process (kill, abort, raise) rather than raised by the processor.
    const bool sent = info == nullptr || info->si_code <= 0;
    char line[512];
    Out out{line, sizeof line};
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    out.put('[');
    out.decimal(std::uint64_t(now.tv_sec));
    out.put("] ");
    // The text gets all but one of the bytes left, so the line feed always fits. With the 13-byte
    // prefix "[1234567890] " the text has at most 497 bytes, and the whole line at most 511.
    out.n += fatal_signal_text(signal, sys::thread_name_in_signal(), sent ? nullptr : instruction_of(context),
                               line + out.n, sizeof line - out.n - 1);
    line[out.n++] = '\n';
    // A short write continues from where it stopped. An interrupted one is retried, and any other
    // failure gives up.
    for (std::size_t done = 0; done < out.n;) {
        const ssize_t w = ::write(g_fd, line + done, out.n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) break;
        done += std::size_t(w);
    }
    // The disposition found when the handler was installed goes back before the signal is
    // delivered again.
    for (std::size_t i = 0; i < SIGNALS.size(); ++i)
        if (SIGNALS[i].signal == signal) ::sigaction(signal, &g_previous[i], nullptr);
    // A fault comes back when the instruction runs again; a sent signal is sent once more
    // and waits, blocked, until this handler returns.
    if (sent) ::raise(signal);
    errno = saved_errno;
}

}  // namespace

std::size_t fatal_signal_text(int signal, const char* thread, const void* pc, char* out, std::size_t size) noexcept {
    if (size == 0) return 0;
    Out o{out, size};
    o.put("panic in thread '");
    o.put(thread);
    o.put("' at ");
    if (pc != nullptr) {
        o.hex(reinterpret_cast<std::uintptr_t>(pc));
    } else {
        o.put("(unknown)");
    }
    o.put(": fatal signal ");
    const Named* named = nullptr;
    for (const Named& s : SIGNALS)
        if (s.signal == signal) named = &s;
    if (named != nullptr) {
        o.put(named->name);
        o.put(" (");
        o.put(named->what);
        o.put(')');
    } else {
        o.decimal(std::uint64_t(signal < 0 ? 0 : signal));
    }
    out[o.n] = '\0';
    return o.n;
}

bool log_fatal_signals(const std::string& log_path) {
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    // When the open fails, nothing changes, and an earlier call's log and handlers stay in place.
    if (fd < 0) return false;
    // A second call only moves the line to the new log: the dispositions to give back stay
    // the ones found first.
    if (g_fd >= 0) {
        ::dup3(fd, g_fd, O_CLOEXEC);
        ::close(fd);
        return true;
    }
    g_fd = fd;
    // A stack overflow leaves no stack for the handler: it runs on its own.
    static std::array<char, 64 * 1024> alternate;
    // sigaltstack sets the alternate stack of the calling thread. The array is static, so it
    // outlives this call.
    stack_t stack{};
    stack.ss_sp = alternate.data();
    stack.ss_size = alternate.size();
    ::sigaltstack(&stack, nullptr);
    for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
        struct sigaction action {};
        action.sa_sigaction = &on_fatal_signal;
        // SA_SIGINFO passes the siginfo and the context the instruction is read from, and
        // SA_ONSTACK moves the handler to the alternate stack. With an empty mask, only the caught
        // signal is blocked while the handler runs.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGNALS[i].signal, &action, &g_previous[i]);
    }
    return true;
}

}  // namespace main_

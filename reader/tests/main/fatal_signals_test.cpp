// Fatal signals reach the log, each in a child process: the handlers are process-wide and
// the child ends by the signal.
#include "main/fatal_signals.h"
#include "main/log_file.h"

#include "support/child_process.h"
#include "support/log_file.h"
#include "support/temp_dir.h"
#include "sys/thread.h"

#include <gtest/gtest.h>

#include <assert.h>
#include <csignal>
#include <cstdlib>
#include <regex>
#include <sys/mman.h>

// The C library's handler of a failed assertion, which <assert.h> declares only without NDEBUG.
extern "C" [[noreturn]] void __assert_fail(const char* expr, const char* file, unsigned int line,
                                           const char* function) noexcept;

namespace {

using fixtures::ChildResult;
using fixtures::log_file_in;
using fixtures::log_texts;
using fixtures::TempDir;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

sys::EnvReader env_with(std::string local_app_data) {
    return [local_app_data](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "LOCALAPPDATA") return local_app_data;
        return std::nullopt;
    };
}

// The sanitizer runtime keeps its own handlers for faults; the handler gives the signal
// back to it, and it ends the process its own way.
void expect_ended_by(const ChildResult& r, int signal) {
    if (!SANITIZED || signal == SIGABRT || signal == SIGILL) {
        EXPECT_FALSE(r.exited) << r.err;
        EXPECT_EQ(r.signal, signal) << r.err;
    } else {
        EXPECT_TRUE(!r.exited || r.exit_code != 0) << r.err;
    }
}

// The line, and nothing else unless the sanitizer runtime took the signal over: its report
// ends in an abort, which is logged too.
void expect_first_line(const std::vector<std::string>& texts, const std::string& line, int signal) {
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], line);
    if (!SANITIZED || signal == SIGABRT || signal == SIGILL) {
        EXPECT_EQ(texts.size(), 1u);
    } else {
        EXPECT_LE(texts.size(), 2u);
    }
}

TEST(FatalSignals, EachSignalWritesOneLineThenTakesItsCourse) {
    struct Case {
        const char* name;
        int signal;
        void (*raise)();
        const char* line;
    };
    const Case cases[] = {
        {"abort", SIGABRT, [] { std::abort(); }, "fatal signal SIGABRT (abort)"},
        {"failed assertion", SIGABRT, [] { __assert_fail("pages > 0", __FILE__, __LINE__, "body"); },
         "fatal signal SIGABRT (abort)"},
        {"SIGSEGV sent", SIGSEGV, [] { std::raise(SIGSEGV); }, "fatal signal SIGSEGV (invalid memory access)"},
        {"SIGBUS sent", SIGBUS, [] { std::raise(SIGBUS); }, "fatal signal SIGBUS (bus error)"},
        {"SIGFPE sent", SIGFPE, [] { std::raise(SIGFPE); }, "fatal signal SIGFPE (arithmetic error)"},
        {"SIGILL sent", SIGILL, [] { std::raise(SIGILL); }, "fatal signal SIGILL (illegal instruction)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir data;
        const ChildResult r = fixtures::run_child([&] {
            main_::set_up_log(env_with(data.path));
            c.raise();
            return 0;
        });
        expect_ended_by(r, c.signal);
        expect_first_line(log_texts(log_file_in(data.path)), std::string("panic in thread 'main' at (unknown): ") + c.line,
                          c.signal);
    }
}

// A real fault on a named thread: the line names that thread and the faulting instruction.
TEST(FatalSignals, AFaultOnAThreadNamesTheThreadAndTheInstruction) {
    TempDir data;
    const ChildResult r = fixtures::run_child([&] {
        main_::set_up_log(env_with(data.path));
        // A page the process may not touch: the processor faults, no sanitizer check comes first.
        void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return 20;
        auto load = sys::spawn_thread("load", [page] { *static_cast<volatile int*>(page) = 1; });
        if (load.ok()) load.thread.join();
        return 0;
    });
    expect_ended_by(r, SIGSEGV);
    const auto texts = log_texts(log_file_in(data.path));
    ASSERT_FALSE(texts.empty()) << r.err;
    EXPECT_TRUE(std::regex_match(texts[0], std::regex("panic in thread 'load' at 0x[0-9a-f]+: fatal signal SIGSEGV "
                                                      "\\(invalid memory access\\)")))
        << texts[0];
    EXPECT_LE(texts.size(), SANITIZED ? 2u : 1u);
}

// A run without a log leaves the dispositions alone.
TEST(FatalSignals, WithoutALogNothingIsCaught) {
    const ChildResult r = fixtures::run_child([&] {
        main_::set_up_log(env_with(""));
        struct sigaction now {};
        ::sigaction(SIGABRT, nullptr, &now);
        return now.sa_handler == SIG_DFL ? 0 : 1;
    });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
}

TEST(FatalSignals, TheTextIsCutToItsBuffer) {
    char small[20];
    const std::size_t n = main_::fatal_signal_text(SIGBUS, "main", nullptr, small, sizeof small);
    EXPECT_EQ(n, sizeof small - 1);
    EXPECT_EQ(std::string(small), std::string("panic in thread 'main' at").substr(0, sizeof small - 1));
    char other[128];
    main_::fatal_signal_text(SIGUSR1, "w", reinterpret_cast<const void*>(0x1f0), other, sizeof other);
    EXPECT_EQ(std::string(other), "panic in thread 'w' at 0x1f0: fatal signal " + std::to_string(SIGUSR1));
}

}  // namespace

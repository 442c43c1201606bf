// Panics and the log's hook, each in a child process: the hook is installed once
// per process and a panic on the main thread ends it.
#include "main/log_file.h"
#include "main/panic.h"

#include "support/child_process.h"
#include "support/log_file.h"
#include "support/temp_dir.h"
#include "sys/thread.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fmt/format.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fixtures::ChildResult;
using fixtures::log_file_in;
using fixtures::log_texts;
using fixtures::TempDir;

// One place for every failed check below, so the parent knows the location the child reports.
const main_::SourceLocation kSite = main_::SourceLocation::current();

std::string site() { return fmt::format("{}:{}:{}", kSite.file_name(), kSite.line(), kSite.column()); }

sys::EnvReader env_with(std::string local_app_data) {
    return [local_app_data](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "LOCALAPPDATA") return local_app_data;
        return std::nullopt;
    };
}

// Three panics on three kinds of thread; each is caught where a thread's work would catch it.
int panic_on_three_threads() {
    auto load = sys::spawn_thread("load", [] { main_::check(false, "page table broken", kSite); });
    if (!load.ok()) return 10;
    load.thread.join();
    try {
        main_::panic(kSite);
    } catch (const main_::Panic& p) {
        if (std::string(p.what()) != "(no message)" || p.location().line() != kSite.line()) return 11;
    }
    std::thread([] {
        try {
            main_::panic(fmt::format("index {} out of range", 7), kSite);
        } catch (const main_::Panic&) {
        }
    }).join();
    return 0;
}

TEST(Panic, HookLogsTheLineThenTheDefaultReportFollows) {
    TempDir data;
    const ChildResult r = fixtures::run_child([&] {
        if (!main_::set_up_log(env_with(data.path))) return 20;
        return panic_on_three_threads();
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
    const std::vector<std::string> lines = {
        "panic in thread 'load' at " + site() + ": page table broken",
        "panic in thread 'main' at " + site() + ": (no message)",
        "panic in thread 'unnamed' at " + site() + ": index 7 out of range",
    };
    EXPECT_EQ(log_texts(log_file_in(data.path)), lines);
    // The default report on standard error; the thread helper then names the exception that ended "load".
    EXPECT_EQ(r.err, lines[0] + "\nexception in thread 'load': page table broken\n" + lines[1] + "\n" + lines[2] +
                         "\n");
}

TEST(Panic, WithoutALogOnlyTheDefaultReport) {
    TempDir home;
    const ChildResult r = fixtures::run_child([&] {
        ::setenv("HOME", home.path.c_str(), 1);
        if (main_::set_up_log(env_with(""))) return 20;
        return panic_on_three_threads();
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "panic in thread 'load' at " + site() +
                         ": page table broken\nexception in thread 'load': page table broken\n"
                         "panic in thread 'main' at " +
                         site() + ": (no message)\npanic in thread 'unnamed' at " + site() +
                         ": index 7 out of range\n");
    EXPECT_TRUE(fs::is_empty(home.path));
}

TEST(Panic, HookChainsToTheHandlerItReplacedAfterLogging) {
    TempDir data;
    const fs::path log = log_file_in(data.path);
    const ChildResult r = fixtures::run_child([&] {
        main_::set_panic_handler([&log](const main_::PanicInfo& info) {
            // Runs after the hook has written its line.
            std::printf("previous handler: %s; log has %zu line(s)\n", std::string(*info.message).c_str(),
                        log_texts(log).size());
        });
        main_::set_up_log(env_with(data.path));
        try {
            main_::check(true, "never", kSite);
            main_::check(false, "second", kSite);
        } catch (const main_::Panic&) {
        }
        return 0;
    });
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.out, "previous handler: second; log has 1 line(s)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(log_texts(log), std::vector<std::string>{"panic in thread 'main' at " + site() + ": second"});
}

TEST(Panic, UncaughtOnTheMainThreadEndsTheProgramAfterTheReport) {
    TempDir data;
    const ChildResult r = fixtures::run_child([&] {
        main_::set_up_log(env_with(data.path));
        // As in the program's main(): nothing on the way out catches it.
        []() noexcept { main_::check(false, "fatal", kSite); }();
        return 0;
    });
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.signal, SIGABRT);
    const std::string line = "panic in thread 'main' at " + site() + ": fatal";
    EXPECT_EQ(r.err.rfind(line + "\n", 0), 0u) << r.err;
    // Then the abort that ends the program.
    EXPECT_EQ(log_texts(log_file_in(data.path)),
              (std::vector<std::string>{line, "panic in thread 'main' at (unknown): fatal signal SIGABRT (abort)"}));
}

}  // namespace

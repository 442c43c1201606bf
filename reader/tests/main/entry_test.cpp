// The program entry run whole, each run in a child process of its own (the log
// path and the panic hook are set once per process), with fake window launchers.
#include "main/entry.h"

#include "support/child_process.h"
#include "support/log_file.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fixtures::ChildResult;
using fixtures::TempDir;
using window::OpenFailure;
using window::Renderer;
using config::RunStatus;
using config::ScreenshotOutcome;
using config::StartOptions;

// What the output and the log show in place of a byte that is not valid UTF-8, as the 0xE9 and
// 0xFF bytes in the names below do.
const std::string kReplacement = "\xEF\xBF\xBD";

// The usage text is compared byte for byte against this file.
std::string usage_text() { return fixtures::read_bytes(fs::path(QR_TESTDATA_DIR) / "entry" / "usage.txt"); }

fs::path log_file(const TempDir& data) { return fixtures::log_file_in(data.path); }

std::vector<std::string> log_texts(const TempDir& data) { return fixtures::log_texts(log_file(data)); }

// A window that opens at once; `window` plays its part with the result slots before it closes.
main_::Launcher opening_launcher(std::function<void(ScreenshotOutcome&, RunStatus&)> window = nullptr) {
    // The window is reported as opened; `window` gets the same shared slots the entry reads once
    // the launch returns.
    return [window](const StartOptions&, const std::shared_ptr<ScreenshotOutcome>& outcome,
                    const std::shared_ptr<RunStatus>& status, Renderer) -> std::optional<OpenFailure> {
        if (window) window(*outcome, *status);
        return std::nullopt;
    };
}

// What a run must show: its exit code, its output, and the lines it logged after its first.
struct Shown {
    // logged leaves out the first line, the start line carrying the version.
    int code;
    std::string out, err;
    std::vector<std::string> logged;
};

void expect_shown(const ChildResult& r, const TempDir& data, const Shown& want, const char* name) {
    ASSERT_TRUE(r.exited) << name;
    EXPECT_EQ(r.exit_code, want.code) << name;
    EXPECT_EQ(r.out, want.out) << name;
    EXPECT_EQ(r.err, want.err) << name;
    std::vector<std::string> logged = log_texts(data);
    // Every run that gets this far must at least have logged its start line.
    ASSERT_FALSE(logged.empty()) << name;
    logged.erase(logged.begin());
    EXPECT_EQ(logged, want.logged) << name;
}

// Each run has its own child process, and LOCALAPPDATA is set only there, so the log lands under
// `data` and the parent's environment stays as it was.
ChildResult run_entry(const TempDir& data, const std::vector<std::string>& args, const main_::Launcher& launch,
                      std::chrono::nanoseconds watchdog = 30s) {
    return fixtures::run_child([&] {
        ::setenv("LOCALAPPDATA", data.path.c_str(), 1);
        return main_::run(args, launch, watchdog);
    });
}

TEST(Entry, AnswersBeforeTheLogLeaveNoTrace) {
    const std::string usage = usage_text();
    // Guards the usage file itself, so a truncated copy cannot match by accident.
    ASSERT_EQ(std::count(usage.begin(), usage.end(), '\n'), 55);
    struct Case {
        std::vector<std::string> args;
        std::string out, err;
        int code;
    };
    // Options are read left to right and the first decisive one wins: -h after a document and
    // before an unknown option gives the usage, while an unknown option before --help is an error
    // with code 2.
    const Case cases[] = {
        {{"--help"}, usage, "", 0},
        {{"d.pdb", "-h", "--bogus"}, usage, "", 0},
        {{"-V"}, "Quorvin Reader 0.1.18\n", "", 0},
        {{"--bogus", "--help"}, "", "error: unknown option: --bogus\n" + usage, 2},
        {{"--page", "x"}, "", "error: --page: not a page number: x\n" + usage, 2},
        {{"--window", "10x10"}, "", "error: --window needs --screenshot\n" + usage, 2},
    };
    TempDir data;
    // A launch would print "launched" and fail the output check, so none of these cases may
    // launch.
    const main_::Launcher never = [](const StartOptions&, const std::shared_ptr<ScreenshotOutcome>&,
                                     const std::shared_ptr<RunStatus>&, Renderer) -> std::optional<OpenFailure> {
        std::printf("launched\n");
        return std::nullopt;
    };
    for (const Case& c : cases) {
        const ChildResult r = run_entry(data, c.args, never);
        ASSERT_TRUE(r.exited) << c.args[0];
        EXPECT_EQ(r.exit_code, c.code) << c.args[0];
        EXPECT_EQ(r.out, c.out) << c.args[0];
        EXPECT_EQ(r.err, c.err) << c.args[0];
    }
    // Nothing is created under the data folder before the log opens.
    EXPECT_TRUE(fs::is_empty(data.path)) << "no log folder, no log";
}

TEST(Entry, FirstLineComesAfterTrimmingAnOversizedLog) {
    TempDir data;
    fs::create_directories(log_file(data).parent_path());
    {
        std::ofstream old(log_file(data), std::ios::binary);
        // About 75 bytes a line, 30000 times: a little over 2 MiB.
        for (int i = 0; i < 30000; ++i) old << "[1] old line " << i << std::string(60, '.') << "\n";
    }
    ASSERT_GT(fs::file_size(log_file(data)), 2u << 20);

    const ChildResult r = run_entry(data, {"caf\xe9.pdb", "--dark"}, opening_launcher());
    ASSERT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // Trimmed to at most 256 KiB, with 100 bytes of room for the new start line.
    EXPECT_LE(fs::file_size(log_file(data)), 262'144u + 100u);
    std::vector<std::string> texts = log_texts(data);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts.back(), "Quorvin Reader 0.1.18 started on caf" + kReplacement + ".pdb");
    // The cut falls at a line start, so the oldest line kept is still whole.
    EXPECT_EQ(texts.front().rfind("old line ", 0), 0u) << "trimmed at a line start: " << texts.front();

    // Without a document the first line names none; the log grows again.
    const ChildResult again = run_entry(data, {}, opening_launcher());
    EXPECT_EQ(again.exit_code, 0);
    texts = log_texts(data);
    EXPECT_EQ(texts.back(), "Quorvin Reader 0.1.18 started");
    // The earlier run's start line stays, just before the new one.
    EXPECT_EQ(texts[texts.size() - 2], "Quorvin Reader 0.1.18 started on caf" + kReplacement + ".pdb");
}

TEST(Entry, EmptyLocalAppDataMeansNoLogAnywhere) {
    TempDir home;
    // With LOCALAPPDATA empty, nothing is written under HOME either, even though XDG_DATA_HOME is
    // unset.
    const ChildResult r = fixtures::run_child([&] {
        ::setenv("LOCALAPPDATA", "", 1);
        ::setenv("HOME", home.path.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        return main_::run(std::vector<std::string>{"d.pdb"}, opening_launcher());
    });
    EXPECT_TRUE(r.exited && r.exit_code == 0) << r.err;
    EXPECT_TRUE(fs::is_empty(home.path));
}

TEST(Entry, OnlyAnUnavailableGpuRendererIsRetriedOnceWithOpenGl) {
    struct Case {
        const char* name;
        std::vector<std::optional<OpenFailure>> results;  // of the launches, in order
        Shown shown;                                      // out: the launches made
    };
    const std::string warning_a = "warning: GPU renderer unavailable (no GLX visual); retrying with OpenGL";
    // Only a failure whose second field is true is retried, once and with OpenGL; a failed retry
    // is not retried again and exits 1, with both lines on stderr and in the log.
    const Case cases[] = {
        {"fallback opens",
         {OpenFailure{"no GLX visual", true}, std::nullopt},
         {0, "gpu\nopengl same\n", warning_a + "\n", {warning_a}}},
        {"fallback fails too",
         {OpenFailure{"no GLX visual", true}, OpenFailure{"no EGL display", true}},
         {1, "gpu\nopengl same\n", warning_a + "\nerror: cannot open the window: no EGL display\n",
          {warning_a, "cannot open the window: no EGL display"}}},
        {"other failure",
         {OpenFailure{"cannot connect to X server :9", false}},
         {1, "gpu\n", "error: cannot open the window: cannot connect to X server :9\n",
          {"cannot open the window: cannot connect to X server :9"}}},
        {"first try opens", {std::nullopt}, {0, "gpu\n", "", {}}},
    };
    for (const Case& c : cases) {
        TempDir data;
        std::size_t calls = 0;
        const StartOptions* first_options = nullptr;
        const ScreenshotOutcome* first_outcome = nullptr;
        const RunStatus* first_status = nullptr;
        // The first call's objects are recorded; later calls print " same" only if they get the
        // very same options, outcome and status.
        const main_::Launcher launch = [&](const StartOptions& options,
                                           const std::shared_ptr<ScreenshotOutcome>& outcome,
                                           const std::shared_ptr<RunStatus>& status,
                                           Renderer renderer) -> std::optional<OpenFailure> {
            if (calls == 0) {
                first_options = &options;
                first_outcome = outcome.get();
                first_status = status.get();
            }
            const bool same =
                &options == first_options && outcome.get() == first_outcome && status.get() == first_status;
            std::printf("%s%s\n", renderer == Renderer::Gpu ? "gpu" : "opengl",
                        calls > 0 && same ? " same" : "");
            // A launch past the list returns a failure that is not retried, so any extra launch
            // shows up in out and in the exit code.
            return calls < c.results.size() ? c.results[calls++] : OpenFailure{"launched too often", false};
        };
        expect_shown(run_entry(data, {"d.pdb"}, launch), data, c.shown, c.name);
    }
}

TEST(Entry, ScreenshotRunOutcomeAndExitCode) {
    using Window = std::function<void(ScreenshotOutcome&, RunStatus&)>;
    struct Case {
        const char* name;
        Window window;
        Shown shown;
    };
    const std::string shot = "shot\xff.png";
    const std::string written = "screenshot written: shot" + kReplacement + ".png\n";
    const std::string not_taken = "error: the window closed before the screenshot was taken\n";
    const std::string failure = "/nowhere/x.png: No such file or directory";
    // Exit 0 when written and 1 when failed or never taken, but 2 when written and a request
    // failed; request errors go to stderr but never into the log.
    const Case cases[] = {
        {"written", [](auto& o, auto&) { o.set_written(); }, {0, written, "", {}}},
        {"written, a request failed",
         [](auto& o, auto& s) {
             s.report("--path: no page ref/a.htm");
             // Only the first reported message is printed.
             s.report("--follow: no link b.htm");  // the first message wins
             o.set_written();
         },
         {2, written, "error: --path: no page ref/a.htm\n", {}}},
        {"failed", [&](auto& o, auto&) { o.set_failed(failure); },
         {1, "", "error: screenshot not written: " + failure + "\n", {"screenshot not written: " + failure}}},
        {"failed, a request failed",
         [&](auto& o, auto& s) {
             o.set_failed(failure);
             s.report("--follow: no link b.htm");
         },
         {1, "", "error: screenshot not written: " + failure + "\nerror: --follow: no link b.htm\n",
          {"screenshot not written: " + failure}}},
        {"not taken", nullptr, {1, "", not_taken, {}}},
        {"not taken, a request failed", [](auto&, auto& s) { s.report("--path: no page x"); },
         {1, "", not_taken + "error: --path: no page x\n", {}}},
        {"the last store wins",
         [](auto& o, auto&) {
             // The outcome keeps only its last store, so this counts as failed.
             o.set_written();
             o.set_failed("encoder failed");
         },
         {1, "", "error: screenshot not written: encoder failed\n", {"screenshot not written: encoder failed"}}},
    };
    for (const Case& c : cases) {
        TempDir data;
        expect_shown(run_entry(data, {"d.pdb", "--screenshot", shot}, opening_launcher(c.window)), data, c.shown,
                     c.name);
    }

    // Without --screenshot the slots are not read: 0 whatever they hold.
    TempDir data;
    // Without --screenshot the run exits 0 and prints nothing, whatever the window stored.
    const ChildResult r = run_entry(data, {"d.pdb"}, opening_launcher([](auto& o, auto& s) {
                                        o.set_failed("x");
                                        s.report("--path: no page x");
                                    }));
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

TEST(Entry, WatchdogEndsAScreenshotRunThatHangs) {
    TempDir data;
    const main_::Launcher hang = [](const StartOptions&, const std::shared_ptr<ScreenshotOutcome>&,
                                    const std::shared_ptr<RunStatus>&, Renderer) -> std::optional<OpenFailure> {
        std::printf("pending output");  // buffered: only the watchdog's flush gets it out
        // Never returns, so only the watchdog can end the run.
        for (;;) std::this_thread::sleep_for(1h);
    };
    // The watchdog is 50 ms, yet the message still reads "30 s".
    const ChildResult r = run_entry(data, {"d.pdb", "--screenshot", "o.png"}, hang, 50ms);
    ASSERT_TRUE(r.exited);
    // The watchdog exits with 1 and logs its message after the start line.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "pending output");
    EXPECT_EQ(r.err, "error: screenshot run still alive after 30 s; exiting\n");
    EXPECT_EQ(log_texts(data), (std::vector<std::string>{"Quorvin Reader 0.1.18 started on d.pdb",
                                                         "screenshot run still alive after 30 s; exiting"}));
}

TEST(Entry, NoWatchdogWithoutScreenshot) {
    TempDir data;
    const main_::Launcher slow = [](const StartOptions&, const std::shared_ptr<ScreenshotOutcome>&,
                                    const std::shared_ptr<RunStatus>&, Renderer) -> std::optional<OpenFailure> {
        std::this_thread::sleep_for(300ms);
        return std::nullopt;
    };
    // The 10 ms watchdog never fires: the 300 ms launch finishes and the run exits 0.
    const ChildResult r = run_entry(data, {"d.pdb"}, slow, 10ms);
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace

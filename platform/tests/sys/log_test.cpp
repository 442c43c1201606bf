/*
 * Checks the sys clock helpers and sys::log_line, with a FixedClock installed through ScopedClock
 * so that times are fixed values. The clock tests trace how seconds and elapsed milliseconds are
 * cut and clamped at zero. The log tests check the exact line format, the error codes for bad
 * paths, and that lines appended to one file by many threads or processes come back whole, each
 * exactly once.
 */
#include "sys/clock.h"
#include "sys/log.h"
#include "sys/thread.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using fixtures::read_bytes;
using fixtures::TempDir;

// Both clocks return whatever the test last stored in these fields; ScopedClock makes this the
// source for the sys time functions until its scope ends.
struct FixedClock : sys::ClockSource {
    std::chrono::nanoseconds now{0};
    std::chrono::nanoseconds mono{0};
    std::chrono::nanoseconds realtime() override { return now; }
    std::chrono::nanoseconds monotonic() override { return mono; }
};

TEST(SysClock, WholeSecondsNeverGoBelowZero) {
    FixedClock clock;
    sys::ScopedClock use(clock);
    struct Case {
        std::chrono::nanoseconds now;
        std::uint64_t seconds;
    };
    // unix_time_precise passes the raw value through, even when negative, while unix_seconds
    // truncates to whole seconds and gives 0 below zero: -1ns gives 0, 999'999'999ns is still 0,
    // and 1s gives 1.
    const Case cases[] = {
        {-1000s, 0}, {-1ns, 0}, {0ns, 0}, {999'999'999ns, 0}, {1s, 1}, {1'700'000'000s + 999ms, 1'700'000'000},
    };
    for (const Case& c : cases) {
        clock.now = c.now;
        EXPECT_EQ(sys::unix_time_precise(), c.now);
        EXPECT_EQ(sys::unix_seconds(), c.seconds) << c.now.count();
    }
}

TEST(SysClock, ScopedSourcesNestAndRestore) {
    auto before = sys::monotonic_now();
    {
        FixedClock outer;
        outer.mono = 5s;
        sys::ScopedClock a(outer);
        {
            FixedClock inner;
            inner.mono = 7s;
            sys::ScopedClock b(inner);
            EXPECT_EQ(sys::monotonic_now(), 7s);
        }
        EXPECT_EQ(sys::monotonic_now(), 5s);
    }
    // The system clocks again: monotonic moves on from before, and the date is recent.
    EXPECT_GE(sys::monotonic_now(), before);
    EXPECT_GT(sys::unix_seconds(), 1'600'000'000u);
}

TEST(SysClock, ElapsedMillisecondsNeverGoBelowZero) {
    FixedClock clock;
    sys::ScopedClock use(clock);
    clock.mono = 10s;
    // elapsed_ms is the monotonic time minus since, in whole milliseconds, and 0 when since lies
    // ahead. With 10s as now, 10s - 999'999ns is under 1 ms and gives 0, and 7s - 500us is 3.0005
    // s, cut to 3000.
    const std::pair<std::chrono::nanoseconds, std::uint64_t> cases[] = {
        {10s, 0}, {11s, 0}, {10s - 999'999ns, 0}, {10s - 1ms, 1}, {7s - 500us, 3000},
    };
    for (const auto& [since, ms] : cases) EXPECT_EQ(sys::elapsed_ms(since), ms) << since.count();
}

TEST(SysLog, LineFormat) {
    TempDir dir;
    FixedClock clock;
    sys::ScopedClock use(clock);
    struct Case {
        std::chrono::nanoseconds now;
        std::string text;
        std::string line;
    };
    // A line is the whole seconds in brackets, a space, the text byte for byte (newline, NUL and
    // UTF-8 included) and one newline; a negative time prints as [0].
    const Case cases[] = {
        {1'700'000'000s + 500ms, "opened a.pdb", "[1700000000] opened a.pdb\n"},
        {-5s, "before 1970", "[0] before 1970\n"},
        {1s, "two\nlines", "[1] two\nlines\n"},
        {2s, "", "[2] \n"},
        {3s, std::string("nul\0inside", 10), std::string("[3] nul\0inside\n", 15)},
        {4s, "UTF-8 \xc3\xa9t\xc3\xa9", "[4] UTF-8 \xc3\xa9t\xc3\xa9\n"},
    };
    const fs::path all = dir.path / "all.log";
    std::string expected_all;
    for (const Case& c : cases) {
        clock.now = c.now;
        // one.log is removed each round so that it holds only this case's line, while all.log
        // keeps growing.
        const fs::path one = dir.path / "one.log";
        fs::remove(one);
        ASSERT_EQ(sys::log_line(one, c.text), 0);
        EXPECT_EQ(read_bytes(one), c.line);
        ASSERT_EQ(sys::log_line(all, c.text), 0);
        expected_all += c.line;
    }
    EXPECT_EQ(read_bytes(all), expected_all);  // appended in order, nothing overwritten
}

TEST(SysLog, FailuresAreReportedAndDeletedFilesComeBack) {
    TempDir dir;
    // A missing folder is reported as ENOENT and is not created; using the test directory itself
    // as the target gives EISDIR.
    EXPECT_EQ(sys::log_line(dir.path / "no-such-folder" / "x.log", "lost"), ENOENT);
    EXPECT_FALSE(fs::exists(dir.path / "no-such-folder"));
    EXPECT_EQ(sys::log_line(dir.path, "a folder"), EISDIR);

    const fs::path p = dir.path / "x.log";
    ASSERT_EQ(sys::log_line(p, "first"), 0);
    // After the file is deleted, the next call creates a new one, so the old line is gone and only
    // the new one is there.
    fs::remove(p);
    ASSERT_EQ(sys::log_line(p, "second"), 0);
    const std::string content = read_bytes(p);
    EXPECT_EQ(content.find("first"), std::string::npos);
    EXPECT_NE(content.find("] second\n"), std::string::npos);
}

// Every line written must come back whole: prefix, writer, number and a long
// body that would show any interleaving.
void check_lines(const std::string& content, int writers, int per_writer, std::size_t body) {
    std::map<int, std::set<int>> seen;
    std::istringstream in(content);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        ASSERT_EQ(line.rfind("[", 0), 0u) << line.substr(0, 40);
        // Writer and line number are read after the "] w" marker. The body starts after the space
        // that ends the n field, and its length and its single letter 'a' + w % 26 show whether
        // bytes from another line got inside.
        auto close = line.find("] w");
        ASSERT_NE(close, std::string::npos) << line.substr(0, 40);
        int w = -1, n = -1;
        char letter = 0;
        ASSERT_EQ(std::sscanf(line.c_str() + close, "] w%d n%d %c", &w, &n, &letter), 3) << line.substr(0, 40);
        auto body_at = line.find(' ', line.find(" n", close) + 1) + 1;
        ASSERT_EQ(line.size() - body_at, body) << "writer " << w << " line " << n;
        EXPECT_EQ(line.find_first_not_of(static_cast<char>('a' + w % 26), body_at), std::string::npos)
            << "writer " << w << " line " << n;
        // A duplicate line shows up here; a lost line shows up in the totals checked after the
        // loop.
        EXPECT_TRUE(seen[w].insert(n).second) << "twice: writer " << w << " line " << n;
    }
    EXPECT_EQ(count, writers * per_writer);
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(writers));
    for (auto& [w, ns] : seen) {
        EXPECT_EQ(ns.size(), static_cast<std::size_t>(per_writer)) << "writer " << w;
    }
}

std::string line_text(int writer, int n, std::size_t body) {
    char head[32];
    int len = std::snprintf(head, sizeof head, "w%d n%d ", writer, n);
    std::string text(head, static_cast<std::size_t>(len));
    text.append(body, static_cast<char>('a' + writer % 26));
    return text;
}

TEST(SysLog, ManyThreadsAtOnceKeepEveryLineWhole) {
    TempDir dir;
    const std::string path = dir.path / "threads.log";
    constexpr int kThreads = 8, kLines = 300;
    constexpr std::size_t kBody = 6000;  // more than a page, so a split write would show
    std::vector<sys::Thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // path is captured by reference; it outlives the threads because they are joined below,
        // before the test returns.
        auto r = sys::spawn_thread("log", [&path, t] {
            for (int n = 0; n < kLines; ++n) sys::log_line(path, line_text(t, n, kBody));
        });
        ASSERT_TRUE(r.ok());
        threads.push_back(std::move(r.thread));
    }
    for (auto& t : threads) t.join();
    check_lines(read_bytes(path), kThreads, kLines, kBody);
}

TEST(SysLog, ManyProcessesShareOneFile) {
    TempDir dir;
    const std::string path = dir.path / "procs.log";
    constexpr int kProcs = 4, kLines = 200;
    constexpr std::size_t kBody = 5000;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Each child ORs every result into failed, so any nonzero error code makes it exit with 1.
        // _exit skips the atexit handlers and the stdio flushing that the forked copy of the test
        // process would otherwise run.
        if (pid == 0) {
            int failed = 0;
            for (int n = 0; n < kLines; ++n) failed |= sys::log_line(path, line_text(p, n, kBody));
            ::_exit(failed == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    check_lines(read_bytes(path), kProcs, kLines, kBody);
}

}  // namespace

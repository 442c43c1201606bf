/*
 * Tests the process-wide log. sys::log writes nothing while sys::LOG_PATH is unset, then appends
 * one prefixed line per call to the file it names. LogPath keeps only the first path it is given,
 * and main_::log_file_path derives the file from LOCALAPPDATA or HOME. main_::trim_log cuts a file
 * over 1 MiB down to its last 256 KiB from a line start, and concurrent writers from threads and a
 * forked process land whole lines. Tests that change LOG_PATH hold a LogOff, so the next test
 * starts with logging off.
 */
#include "main/log_file.h"
#include "sys/log.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fixtures::read_bytes;
using fixtures::TempDir;
using fixtures::write_bytes;

// LOG_PATH is process-wide: these tests restore "off" when they finish.
struct LogOff {
    // The destructor also runs when an ASSERT returns early, so a later test never inherits a path
    // into a removed temporary folder.
    ~LogOff() { sys::LOG_PATH.replace_for_testing(nullptr); }
};

TEST(Log, NothingIsWrittenWhileThePathIsUnsetThenEveryLineGoesToIt) {
    LogOff restore;
    TempDir dir;
    const std::string path = dir.path / "reader.log";

    // Off is set here rather than assumed, so the first check does not depend on what ran before.
    sys::LOG_PATH.replace_for_testing(nullptr);
    sys::log("before");
    EXPECT_FALSE(fs::exists(path)) << "no file while logging is off";

    static std::string where;
    where = path;
    // LOG_PATH is given the address of the static string, not a local.
    sys::LOG_PATH.replace_for_testing(&where);
    sys::log("fonts: one");
    // The embedded line feed is written as it is: the check below finds "lines" right after it,
    // with no prefix of its own.
    sys::log("two\nlines");
    const std::string text = read_bytes(path);
    // "[<seconds>] text\n" per call, the text unchanged.
    EXPECT_NE(text.find("] fonts: one\n["), std::string::npos) << text;
    EXPECT_NE(text.find("] two\nlines\n"), std::string::npos) << text;
    // The file starts with the first line's prefix, so nothing from the call made while logging
    // was off precedes it.
    EXPECT_EQ(text.front(), '[');
}

TEST(Log, OnlyTheFirstPathIsTaken) {
    // Static, like the real one: its string is never freed.
    static sys::LogPath p;
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_TRUE(p.set("/a/first.log"));
    // A second set answers false and leaves the first path in place, as get shows.
    EXPECT_FALSE(p.set("/b/second.log"));
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(*p.get(), "/a/first.log");
}

TEST(Log, PathFollowsTheDataFolder) {
    // The reader answers LOCALAPPDATA with the given value and always answers HOME, so each case
    // tests only the LOCALAPPDATA branch.
    const auto env = [](std::optional<std::string> local) {
        return [local](const char* name) -> std::optional<std::string> {
            if (std::string(name) == "LOCALAPPDATA") return local;
            if (std::string(name) == "HOME") return "/home/u";
            return std::nullopt;
        };
    };
    EXPECT_EQ(main_::log_file_path(env("/data")), fs::path("/data/Quorvin Reader/quorvin-reader.log"));
    EXPECT_EQ(main_::log_file_path(env(std::nullopt)),
              fs::path("/home/u/.local/share/Quorvin Reader/quorvin-reader.log"));
    EXPECT_EQ(main_::log_file_path(env("")), std::nullopt) << "set but empty: no log";
}

TEST(Log, TrimmingKeepsTheLastQuarterMebibyteFromALineStart) {
    constexpr std::size_t kLimit = 1'048'576, kKeep = 262'144;
    // Lines of 100 bytes, up to `size` bytes (the last one cut short).
    const auto lines = [](std::size_t size) {
        std::string s;
        // Each line is an eight-digit index, a space, 90 copies of one letter and a line feed: 8 +
        // 1 + 90 + 1 = 100 bytes.
        for (int i = 0; s.size() < size; ++i) {
            char head[16];
            std::snprintf(head, sizeof head, "%08d ", i);
            s.append(head).append(90, static_cast<char>('a' + i % 26)).push_back('\n');
        }
        // The cut makes the length exact, and it may leave the text without a final line feed.
        s.resize(size);
        return s;
    };
    struct Case {
        const char* name;
        std::string content;
        std::string expected;
    };
    std::vector<Case> cases;
    {
        const std::string at_limit = lines(kLimit);
        cases.push_back({"exactly 1 MiB stays", at_limit, at_limit});
    }
    {
        // The tail starts inside a line: that piece goes, the rest stays.
        const std::string keep = lines(kKeep - 40);
        // The file is kLimit + 1 bytes, so its last kKeep bytes begin at the first 'q'. The 39 q's
        // and their line feed are dropped, leaving exactly `keep`.
        const std::string content = std::string(kLimit - kKeep + 1, 'p') + std::string(39, 'q') + "\n" + keep;
        cases.push_back({"one byte over", content, keep});
    }
    {
        const std::string keep = lines(kKeep - 1);
        // The sizes add to kLimit + 1, so the last kKeep bytes begin with this line feed. Dropping
        // it leaves `keep`, which is kKeep - 1 bytes.
        const std::string content = std::string(kLimit + 1 - kKeep, 'p') + "\n" + keep;
        cases.push_back({"the tail's first byte is a line feed", content, keep});
    }
    {
        const std::string content(kLimit + 1, 'x');
        // Without any line feed there is no line start to seek, so the last kKeep bytes are kept
        // as they are.
        cases.push_back({"no line feed at all", content, std::string(kKeep, 'x')});
    }
    {
        // lines(kLimit) ends mid-line, so the last kKeep bytes are exactly this tail. Its only
        // line feed is its last byte, and the whole tail is kept rather than nothing.
        const std::string tail = std::string(kKeep - 1, 'x') + "\n";
        const std::string content = lines(kLimit) + tail;
        cases.push_back({"the only line feed ends the tail", content, tail});
    }
    {
        const std::string content = lines(3 * kLimit);
        const std::string tail = content.substr(content.size() - kKeep);
        // From 3 MiB of 100-byte lines, the expected result is the last kKeep bytes after their
        // first line feed.
        cases.push_back({"several MiB", content, tail.substr(tail.find('\n') + 1)});
    }
    TempDir dir;
    for (const Case& c : cases) {
        const fs::path log = dir.path / "quorvin-reader.log";
        write_bytes(log, c.content);
        main_::trim_log(log);
        const std::string got = read_bytes(log);
        EXPECT_EQ(got.size(), c.expected.size()) << c.name;
        // Compared with == rather than EXPECT_EQ, so a mismatch prints the case name and not two
        // megabyte strings.
        EXPECT_TRUE(got == c.expected) << c.name;
    }
    // Nothing to trim: no file appears, and nothing is left beside the log.
    const fs::path missing = dir.path / "missing.log";
    main_::trim_log(missing);
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// Eight threads of this process and one other process log at once through the
// calling convention; every line must come back once and whole.
TEST(Log, ThreadsAndAnotherProcessAppendWholeLines) {
    LogOff restore;
    TempDir dir;
    static std::string where;
    where = dir.path / "shared.log";
    // Nine writers of 1000 lines each: threads 0 to 7, and the forked process as writer 8. Each
    // body is 700 copies of the writer's letter.
    constexpr int kThreads = 8, kLines = 1000;
    constexpr std::size_t kBody = 700;
    const auto text = [](int writer, int n) {
        char head[32];
        const int len = std::snprintf(head, sizeof head, "w%d n%d ", writer, n);
        std::string t(head, static_cast<std::size_t>(len));
        t.append(kBody, static_cast<char>('a' + writer));
        return t;
    };

    // The other process first, while this one still has a single thread.
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    // The child sets LOG_PATH itself and ends with _exit, which runs no atexit handlers and
    // flushes no stdio buffers.
    if (other == 0) {
        sys::LOG_PATH.replace_for_testing(&where);
        for (int n = 0; n < kLines; ++n) sys::log(text(kThreads, n));
        ::_exit(0);
    }
    sys::LOG_PATH.replace_for_testing(&where);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int n = 0; n < kLines; ++n) sys::log(text(t, n));
        });
    }
    for (auto& t : threads) t.join();
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::map<int, std::set<int>> seen;
    std::istringstream in(read_bytes(where));
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // "] w" marks the end of the prefix. A line whose prefix and text came from different
        // writes fails the whole-text check below.
        const std::size_t at = line.find("] w");
        ASSERT_EQ(line.front(), '[');
        ASSERT_NE(at, std::string::npos) << line.substr(0, 40);
        int writer = -1, n = -1;
        ASSERT_EQ(std::sscanf(line.c_str() + at, "] w%d n%d", &writer, &n), 2) << line.substr(0, 40);
        ASSERT_TRUE(writer >= 0 && writer <= kThreads);
        // The text after "] " must equal the full body, so an interleaved or cut write shows up
        // here.
        EXPECT_EQ(line.substr(at + 2), text(writer, n)) << "a broken line of writer " << writer;
        // A false second from insert means the same line of the same writer came back twice.
        EXPECT_TRUE(seen[writer].insert(n).second) << "twice: writer " << writer << " line " << n;
    }
    // 9 writers times 1000 lines make 9000 lines, no more and no fewer.
    EXPECT_EQ(count, (kThreads + 1) * kLines);
    for (int w = 0; w <= kThreads; ++w) EXPECT_EQ(seen[w].size(), static_cast<std::size_t>(kLines)) << w;
}

}  // namespace

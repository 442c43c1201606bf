#include "sys/atomic_file.h"

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "sys/sys.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using fixtures::read_bytes;
using fixtures::TempDir;
using fixtures::write_bytes;

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

std::string temp_name(const std::string& target, long pid, std::uint64_t counter) {
    return target + "." + std::to_string(pid) + "." + std::to_string(counter) + ".tmp";
}

TEST(WriteAtomically, TemporaryNamesTakeThePidAndTheNextCounterValue) {
    TempDir dir;
    const fs::path t = dir.path / "settings.txt";
    const fs::path u = dir.path / "other.txt";
    write_bytes(t, "old");
    const long pid = ::getpid();
    const std::uint64_t n = sys::TEMP_COUNTER.load();
    // Stale temporaries with the names of the first and the third call, and one of another process.
    write_bytes(temp_name(t, pid, n), "stale 0");
    write_bytes(temp_name(t, pid, n + 2), "stale 2");
    write_bytes(temp_name(t, pid + 1, n + 3), "other process");

    EXPECT_EQ(sys::write_atomically(t, "new"), EEXIST);  // counter n: taken
    EXPECT_EQ(read_bytes(t), "old");
    EXPECT_EQ(sys::write_atomically(u, "u"), 0);         // n + 1, whatever the file
    EXPECT_EQ(sys::write_atomically(t, "new"), EEXIST);  // n + 2: taken
    EXPECT_EQ(read_bytes(t), "old");
    EXPECT_EQ(sys::write_atomically(t, "new"), 0);       // n + 3: another pid's file is no obstacle
    EXPECT_EQ(read_bytes(t), "new");
    EXPECT_EQ(read_bytes(u), "u");
    EXPECT_EQ(read_bytes(temp_name(t, pid, n)), "stale 0");
    EXPECT_EQ(sys::TEMP_COUNTER.load(), n + 4);
    EXPECT_EQ(names_in(dir.path),
              (std::set<std::string>{"settings.txt", "other.txt", fs::path(temp_name(t, pid, n)).filename(),
                                     fs::path(temp_name(t, pid, n + 2)).filename(),
                                     fs::path(temp_name(t, pid + 1, n + 3)).filename()}));
}

TEST(WriteAtomically, FailuresLeaveTheTargetAndNoTemporary) {
    TempDir dir;
    // The target is a folder that is not empty: the rename fails.
    const fs::path folder = dir.path / "target";
    fs::create_directory(folder);
    write_bytes(folder / "inside", "kept");
    EXPECT_EQ(sys::write_atomically(folder, "bytes"), EISDIR);
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(read_bytes(folder / "inside"), "kept");
    // The folder of the target does not exist: nothing can be created.
    EXPECT_EQ(sys::write_atomically(dir.path / "missing" / "x.txt", "bytes"), ENOENT);
    EXPECT_EQ(names_in(dir.path), std::set<std::string>{"target"});
}

TEST(WriteAtomically, NewFilesAndKeptPermissions) {
    TempDir dir;
    const fs::path fresh = dir.path / "fresh.txt";
    const std::string big(300'000, 'z');
    EXPECT_EQ(sys::write_atomically(fresh, big), 0);
    EXPECT_EQ(read_bytes(fresh), big);
    EXPECT_EQ(sys::write_atomically(fresh, ""), 0);
    EXPECT_EQ(fs::file_size(fresh), 0u);

    const fs::path secret = dir.path / "private.txt";
    write_bytes(secret, "old");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    EXPECT_EQ(sys::write_atomically(secret, "new secret"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_bytes(secret), "new secret");
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"fresh.txt", "private.txt"}));
}

// ---- whole versions under crashes and concurrent writers ------------------------

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Version `k`: a header with the payload's size and checksum, then a payload of
// one of very different sizes, its bytes depending on k.
std::string version(std::uint64_t k) {
    static constexpr std::size_t kSizes[] = {0, 17, 4096, 70'001, 400'000};
    std::string payload(kSizes[k % 5], '\0');
    std::uint64_t x = k * 0x9E3779B97F4A7C15ull + 1;
    for (char& c : payload) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        c = static_cast<char>(x);
    }
    char head[80];
    std::snprintf(head, sizeof head, "v%llu %zu %016llx\n", static_cast<unsigned long long>(k), payload.size(),
                  static_cast<unsigned long long>(fnv1a(payload)));
    return head + payload;
}

// The version a file holds, or none when it is not one whole version.
std::optional<std::uint64_t> whole_version(const std::string& bytes) {
    unsigned long long k = 0, sum = 0;
    std::size_t size = 0;
    const std::size_t lf = bytes.find('\n');
    if (lf == std::string::npos || std::sscanf(bytes.c_str(), "v%llu %zu %llx\n", &k, &size, &sum) != 3)
        return std::nullopt;
    const std::string_view payload = std::string_view(bytes).substr(lf + 1);
    if (payload.size() != size || fnv1a(payload) != sum) return std::nullopt;
    return k;
}

std::string read_whole(const fs::path& p) {
    auto r = sys::read_file(p, std::uint64_t{1} << 30);
    return r.ok() ? std::string(r.bytes.begin(), r.bytes.end()) : std::string();
}

TEST(WriteAtomically, KilledWriterLeavesOneWholeVersion) {
    TempDir dir;
    const fs::path target = dir.path / "target";
    ASSERT_EQ(sys::write_atomically(target, version(0)), 0);
    std::mt19937 random(20240917);
    std::uniform_int_distribution<int> moment_us(0, 3000);
    int changed = 0;
    std::uint64_t last = 0;
    for (int round = 1; round <= 500; ++round) {
        // On a loaded machine a few milliseconds may not be enough for one whole
        // write, so every so often the kill waits until one has gone through.
        const bool wait_for_one = round % 25 == 0;
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            ::signal(SIGPIPE, SIG_IGN);
            for (std::uint64_t k = std::uint64_t(round) * 1000;; ++k) {
                if (sys::write_atomically(target, version(k)) != 0) ::_exit(3);
                if (ready[1] >= 0) {
                    (void)!::write(ready[1], "w", 1);
                    ::close(ready[1]);
                    ready[1] = -1;
                }
            }
        }
        ::close(ready[1]);
        if (wait_for_one) {
            char c = 0;
            ASSERT_EQ(::read(ready[0], &c, 1), 1) << "round " << round;
        }
        ::close(ready[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(moment_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed in round " << round;
        const auto got = whole_version(read_whole(target));
        ASSERT_TRUE(got.has_value()) << "round " << round;
        changed += *got != last;
        last = *got;
    }
    EXPECT_GT(changed, 0) << "the writer never got a version through";
}

TEST(WriteAtomically, ConcurrentWritersAndAReaderSeeOnlyWholeVersions) {
    TempDir dir;
    const fs::path target = dir.path / "shared";
    const fs::path done = dir.path / "done";
    ASSERT_EQ(sys::write_atomically(target, version(0)), 0);
    constexpr int kWriters = 8, kWrites = 200;

    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        int reads = 0;
        while (!fs::exists(done) || reads == 0) {
            if (!whole_version(read_whole(target))) ::_exit(3);
            ++reads;
        }
        ::_exit(0);
    }
    std::vector<pid_t> writers;
    for (int w = 1; w <= kWriters; ++w) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // A name taken twice would fail the exclusive create.
            for (int n = 0; n < kWrites; ++n) {
                if (sys::write_atomically(target, version(std::uint64_t(w) * 1000 + n)) != 0) ::_exit(3);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed";
    }
    write_bytes(done, "");
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reader saw a partial version";

    const auto last = whole_version(read_whole(target));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(*last % 1000, static_cast<std::uint64_t>(kWrites - 1)) << "some writer's last version";
    EXPECT_EQ(names_in(dir.path), (std::set<std::string>{"shared", "done"}));
}

}  // namespace

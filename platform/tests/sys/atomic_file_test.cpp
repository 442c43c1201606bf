#include "sys/atomic_file.h"

#include "support/file_bytes.h"
#include "support/progress_pipe.h"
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
#include <utility>
#include <vector>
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

// The process's umask for one scope.
struct ScopedUmask {
    mode_t old;
    explicit ScopedUmask(mode_t mask) : old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old); }
};

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

// Every bit of the replaced file stays, set-group-ID and sticky among them; only a regular
// file has bits to keep: what stands there otherwise is replaced by a file of the usual mode.
TEST(WriteAtomically, TheReplacedFilesModeBitsAndOnlyARegularFiles) {
    const ScopedUmask umask(022);
    const mode_t kept[] = {02664, 01644, 0600, 0444, 04750};
    for (const mode_t mode : kept) {
        TempDir dir;
        const fs::path file = dir.path / "file.txt";
        write_bytes(file, "old");
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        ASSERT_EQ(mode_of(file), mode) << "the file system keeps " << std::oct << mode;
        EXPECT_EQ(sys::write_atomically(file, "new"), 0);
        EXPECT_EQ(mode_of(file), mode) << std::oct << mode;
        EXPECT_EQ(read_bytes(file), "new");
    }
    // A FIFO's bits are no file's: the new file takes the umask's mode (and nobody waits on the FIFO).
    TempDir dir;
    const fs::path fifo = dir.path / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(sys::replaced_mode(fifo), std::nullopt);
    EXPECT_EQ(sys::write_atomically(fifo, "new"), 0);
    EXPECT_TRUE(fs::is_regular_file(fifo));
    EXPECT_EQ(mode_of(fifo), 0644u);
    EXPECT_EQ(read_bytes(fifo), "new");
}

// A link stays a link; the file at its end gets the content and keeps its mode, whatever the
// chain, whichever folder; a link naming nothing yet gets a new file where it points.
TEST(WriteAtomically, ALinkStaysAndTheFileItNamesIsReplaced) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // name → what it holds, in `dir`; "@" starts `dir`
        std::string file;                                         // where they lead, from `dir`
        bool exists;
    };
    const Case cases[] = {
        {"absolute", {{"home/settings.txt", "@/dots/settings.txt"}}, "dots/settings.txt", true},
        {"relative, into another folder", {{"home/settings.txt", "../dots/settings.txt"}}, "dots/settings.txt", true},
        {"relative, in its own folder", {{"home/settings.txt", "real.txt"}}, "home/real.txt", true},
        {"a chain through both folders",
         {{"home/settings.txt", "../dots/link"}, {"dots/link", "@/home/link2"}, {"home/link2", "../dots/settings.txt"}},
         "dots/settings.txt",
         true},
        {"to nothing yet", {{"home/settings.txt", "../dots/new.txt"}}, "dots/new.txt", false},
        {"a chain to nothing yet",
         {{"home/settings.txt", "link"}, {"home/link", "../dots/new.txt"}},
         "dots/new.txt",
         false},
    };
    const ScopedUmask umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::create_directory(dir.path / "home");
        fs::create_directory(dir.path / "dots");
        if (c.exists) {
            write_bytes(dir.path / c.file, "old");
            ASSERT_EQ(::chmod((dir.path / c.file).c_str(), 0640), 0);
        }
        std::set<std::string> home, dots;
        for (const auto& [name, held] : c.links) {
            fs::create_symlink(held.starts_with("@") ? dir.path.string() + held.substr(1) : held, dir.path / name);
            (name.starts_with("home/") ? home : dots).insert(fs::path(name).filename());
        }
        (c.file.starts_with("home/") ? home : dots).insert(fs::path(c.file).filename());
        const fs::path link = dir.path / c.links.front().first;
        const fs::path held = fs::read_symlink(link);

        ASSERT_EQ(sys::write_atomically(link, "new"), 0);
        for (const auto& [name, h] : c.links) EXPECT_TRUE(fs::is_symlink(dir.path / name)) << name;
        EXPECT_EQ(fs::read_symlink(link), held);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.path / c.file)));
        EXPECT_EQ(read_bytes(dir.path / c.file), "new");
        EXPECT_EQ(mode_of(dir.path / c.file), c.exists ? 0640u : 0644u);
        EXPECT_EQ(names_in(dir.path / "home"), home) << "no temporary file stays";
        EXPECT_EQ(names_in(dir.path / "dots"), dots);
    }
}

// The temporary file is made beside the file replaced, not beside the link: a stale one of
// its name stops the save there, and a link into another file system still saves.
TEST(WriteAtomically, TheTemporaryFileIsBesideTheFileALinkNames) {
    TempDir dir;
    fs::create_directory(dir.path / "dots");
    const fs::path file = dir.path / "dots" / "settings.txt";
    const fs::path link = dir.path / "settings.txt";
    write_bytes(file, "old");
    fs::create_symlink("dots/settings.txt", link);
    const std::uint64_t n = sys::TEMP_COUNTER.load();
    write_bytes(temp_name(file, ::getpid(), n), "stale");
    EXPECT_EQ(sys::write_atomically(link, "new"), EEXIST);
    EXPECT_EQ(read_bytes(file), "old");
    EXPECT_EQ(sys::write_atomically(link, "new"), 0);
    EXPECT_EQ(read_bytes(file), "new");
    EXPECT_TRUE(fs::is_symlink(link));

    // Memory and disk: a rename between them fails with EXDEV.
    struct stat here {}, there {};
    ASSERT_EQ(::stat(dir.path.c_str(), &here), 0);
    if (::stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no /dev/shm on a file system of its own: no rename here can cross one";
    TempDir shm("qr", "/dev/shm");
    const fs::path far = shm.path / "settings.txt";
    write_bytes(far, "old");
    const fs::path far_link = dir.path / "far.txt";
    fs::create_symlink(far, far_link);
    EXPECT_EQ(sys::write_atomically(far_link, "new"), 0);
    EXPECT_EQ(read_bytes(far), "new");
    EXPECT_EQ(fs::read_symlink(far_link), far);
    EXPECT_EQ(names_in(shm.path), std::set<std::string>{"settings.txt"});
}

// Links that lead round, or a link into a folder that does not exist: the error, every link
// as it was, no file made.
TEST(WriteAtomically, LinksThatLeadNowhereWritableChangeNothing) {
    TempDir dir;
    fs::create_symlink("loop2", dir.path / "loop1");
    fs::create_symlink("loop1", dir.path / "loop2");
    fs::create_symlink("self", dir.path / "self");
    fs::create_symlink("missing/x.txt", dir.path / "dangling");
    const std::pair<const char*, int> cases[] = {{"loop1", ELOOP}, {"self", ELOOP}, {"dangling", ENOENT}};
    for (const auto& [name, error] : cases) EXPECT_EQ(sys::write_atomically(dir.path / name, "new"), error) << name;
    // 40 links are followed, not 41.
    for (int i = 0; i < 41; ++i)
        fs::create_symlink("chain" + std::to_string(i + 1), dir.path / ("chain" + std::to_string(i)));
    EXPECT_EQ(sys::write_atomically(dir.path / "chain1", "new"), 0);
    EXPECT_EQ(read_bytes(dir.path / "chain41"), "new");
    EXPECT_EQ(sys::write_atomically(dir.path / "chain0", "newer"), ELOOP);
    EXPECT_EQ(read_bytes(dir.path / "chain41"), "new");

    EXPECT_EQ(fs::read_symlink(dir.path / "loop1"), "loop2");
    EXPECT_EQ(fs::read_symlink(dir.path / "loop2"), "loop1");
    EXPECT_EQ(fs::read_symlink(dir.path / "self"), "self");
    EXPECT_EQ(fs::read_symlink(dir.path / "dangling"), "missing/x.txt");
    EXPECT_EQ(names_in(dir.path).size(), 4u + 42u) << "no temporary file, no new file";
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
    // In memory: the kills test the replacement by rename, and a round then waits for no disk sync.
    TempDir dir("qr", fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp");
    const fs::path target = dir.path / "target";
    ASSERT_EQ(sys::write_atomically(target, version(0)), 0);
    std::mt19937 random(20240917);
    std::uniform_int_distribution<int> moment_us(0, 3000);
    for (int round = 1; round <= 200; ++round) {
        // Killed at a random instant after a version it told of, which the file must then hold, or a later one.
        fixtures::ProgressPipe progress;
        ASSERT_TRUE(progress.ok());
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            progress.child_side();
            for (std::uint64_t k = std::uint64_t(round) << 32;; ++k) {
                if (sys::write_atomically(target, version(k)) != 0) ::_exit(3);
                progress.tell(k);
            }
        }
        progress.parent_side();
        const auto first = progress.next_step();
        if (first) std::this_thread::sleep_for(std::chrono::microseconds(moment_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(first) << "round " << round << ": no version written within " << fixtures::HANG_CAP.count() << " s";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed in round " << round;
        const auto told = progress.last_step();
        const auto got = whole_version(read_whole(target));
        ASSERT_TRUE(got.has_value()) << "round " << round;
        ASSERT_GE(*got, *told) << "round " << round << ": a version written was lost";
    }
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

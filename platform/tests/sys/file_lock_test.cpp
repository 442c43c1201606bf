/*
 * Checks sys::lock_exclusively on a lock file. A second holder, in the same process or another,
 * waits up to its timeout and reports timed_out. The lock is freed when the holding LockResult is
 * replaced or its process dies, and a bad path is an error rather than a timeout.
 */
#include "sys/file_lock.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using fixtures::TempDir;

TEST(FileLock, ASecondHolderWaitsAtMostItsTimeoutThenGetsTheFreedLock) {
    TempDir dir;
    // The lock file is the full target name plus .lock, so shared.txt gives shared.txt.lock.
    const auto lock_file = sys::lock_path_for(dir.path / "shared.txt");
    EXPECT_EQ(lock_file, dir.path / "shared.txt.lock");

    sys::LockResult first = sys::lock_exclusively(lock_file, 0ms);
    ASSERT_TRUE(first.ok()) << first.error_number;

    // Two holders in one process exclude each other like two processes.
    const auto start = std::chrono::steady_clock::now();
    const sys::LockResult second = sys::lock_exclusively(lock_file, 50ms);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(second.ok());
    EXPECT_TRUE(second.timed_out);
    EXPECT_GE(waited, 50ms);
    EXPECT_LT(waited, 30s) << "the timeout taken in another unit";  // a loaded machine stays far below

    first = sys::LockResult{};  // releases
    EXPECT_TRUE(sys::lock_exclusively(lock_file, 0ms).ok());
}

TEST(FileLock, AKilledHolderReleasesIt) {
    TempDir dir;
    const auto lock_file = dir.path / "x.lock";
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const sys::LockResult held = sys::lock_exclusively(lock_file, 1s);
        const char ok = held.ok() ? 'y' : 'n';
        (void)::write(ready[1], &ok, 1);
        // Only SIGKILL ends this loop, so any release seen below comes from the process dying
        // while it held the lock.
        for (;;) ::pause();
    }
    ::close(ready[1]);
    // The parent's write end is closed, so this read returns 0 instead of hanging if the child
    // dies before it reports.
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(ok, 'y');
    EXPECT_TRUE(sys::lock_exclusively(lock_file, 20ms).timed_out);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(sys::lock_exclusively(lock_file, 1s).ok());
}

TEST(FileLock, AMissingFolderIsAnErrorNotAWait) {
    TempDir dir;
    const sys::LockResult r = sys::lock_exclusively(dir.path / "missing" / "x.lock", 1s);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.error_number, ENOENT);
}

}  // namespace

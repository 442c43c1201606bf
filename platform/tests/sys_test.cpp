#include "sys/sys.h"

#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

using fixtures::TempDir;

TEST(Sys, ProcessorCountIsPositive) { EXPECT_GE(sys::processor_count(), 1u); }

TEST(Sys, EnvTellsUnsetFromEmpty) {
    ::setenv("QR_TEST_EMPTY", "", 1);
    ::unsetenv("QR_TEST_UNSET");
    EXPECT_EQ(sys::env("QR_TEST_EMPTY"), std::optional<std::string>(""));
    EXPECT_EQ(sys::env("QR_TEST_UNSET"), std::nullopt);
}

// The arguments as the kernel handed them over, even after the test runner has
// taken its own options out of argv.
TEST(Sys, CommandLineIsTheArgumentsAfterTheProgram) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> expected;
    std::string arg;
    while (std::getline(in, arg, '\0')) expected.push_back(arg);
    ASSERT_FALSE(expected.empty());
    expected.erase(expected.begin());
    EXPECT_EQ(sys::command_line(), expected);
}

TEST(Sys, ReadFileWholeAndAtLimit) {
    TempDir dir;
    fs::path p = dir.path / "f.bin";
    std::string content(100000, 'x');
    content[12345] = 'y';
    std::ofstream(p, std::ios::binary) << content;

    auto whole = sys::read_file(p, 100000);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), content);

    auto over = sys::read_file(p, 99999);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.failure->kind, sys::ReadError::TooLarge);
    EXPECT_TRUE(over.bytes.empty());
}

// Files under /proc report a size of 0 and still hold bytes: the read goes on past
// the size fstat gave, within the limit.
TEST(Sys, ReadFileReadsOnPastTheSizeItWasGiven) {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_GT(expected.size(), 1u);
    auto whole = sys::read_file("/proc/self/cmdline", 1 << 20);
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(std::string(whole.bytes.begin(), whole.bytes.end()), expected);

    auto over = sys::read_file("/proc/self/cmdline", expected.size() - 1);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.failure->kind, sys::ReadError::TooLarge);
    EXPECT_TRUE(over.bytes.empty());
}

TEST(Sys, ReadFileRefusesWhatIsNotARegularFile) {
    TempDir dir;
    fs::path fifo = dir.path / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case { fs::path path; sys::ReadError kind; };
    const Case cases[] = {
        {fifo, sys::ReadError::NotRegular},          // must not block waiting for a writer
        {"/dev/zero", sys::ReadError::NotRegular},   // must not read forever
        {dir.path, sys::ReadError::NotRegular},
        {dir.path / "missing", sys::ReadError::Open},
    };
    for (const Case& c : cases) {
        auto r = sys::read_file(c.path, 1 << 20);
        ASSERT_FALSE(r.ok()) << c.path;
        EXPECT_EQ(r.failure->kind, c.kind) << c.path;
        // The opening alone refuses them alike, holding no descriptor.
        auto opened = sys::open_regular_file(c.path);
        ASSERT_FALSE(opened.ok()) << c.path;
        EXPECT_EQ(opened.failure->kind, c.kind) << c.path;
        EXPECT_LT(opened.file.get(), 0) << c.path;
    }
}

TEST(Sys, ARegularFileOpensForBlockingReadsClosedOnExec) {
    TempDir dir;
    const fs::path p = dir.path / "file";
    std::ofstream(p) << "twelve bytes";
    auto opened = sys::open_regular_file(p);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(opened.size, 12u);
    const int fd = opened.file.get();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    opened.file.reset();
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);  // closed with its owner
}

}  // namespace

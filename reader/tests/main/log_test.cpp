#include "main/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// LOG_PATH is process-wide: these tests restore "off" when they finish.
struct LogOff {
    ~LogOff() { main_::LOG_PATH.replace_for_testing(nullptr); }
};

TEST(Log, NothingIsWrittenWhileThePathIsUnsetThenEveryLineGoesToIt) {
    LogOff restore;
    char dir[] = "/tmp/qr-log-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/reader.log";

    main_::LOG_PATH.replace_for_testing(nullptr);
    main_::log("before");
    EXPECT_EQ(access(path.c_str(), F_OK), -1) << "no file while logging is off";

    static const std::string where = path;
    main_::LOG_PATH.replace_for_testing(&where);
    main_::log("fonts: one");
    main_::log("two\nlines");
    const std::string text = slurp(path);
    // "[<seconds>] text\n" per call, the text unchanged.
    EXPECT_NE(text.find("] fonts: one\n["), std::string::npos) << text;
    EXPECT_NE(text.find("] two\nlines\n"), std::string::npos) << text;
    EXPECT_EQ(text.front(), '[');
    std::remove(path.c_str());
    rmdir(dir);
}

}  // namespace

namespace {

TEST(Log, OnlyTheFirstPathIsTaken) {
    // Static, like the real one: its string is never freed.
    static main_::LogPath p;
    EXPECT_EQ(p.get(), nullptr);
    EXPECT_TRUE(p.set("/a/first.log"));
    EXPECT_FALSE(p.set("/b/second.log"));
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(*p.get(), "/a/first.log");
}

}  // namespace

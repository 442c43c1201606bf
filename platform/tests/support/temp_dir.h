// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fixtures {

struct TempDir {
    // Resolved through any symbolic links, so it compares equal to paths the system hands back.
    std::filesystem::path path;

    // `root` is the folder it is made in: /dev/shm keeps tests that sync files often off the disk.
    explicit TempDir(const std::string& prefix = "qr", const std::string& root = "/tmp") {
        std::string tmpl = root + "/" + prefix + "-XXXXXX";
        if (const char* made = ::mkdtemp(tmpl.data())) path = std::filesystem::canonical(made);
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

}  // namespace fixtures

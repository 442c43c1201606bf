// A temporary folder for one test, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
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

    // Writes `bytes` as the file `name` in the folder; its path.
    std::string write(const std::string& name, std::string_view bytes) const {
        const std::filesystem::path p = path / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

// Works in `folder` until the end of the scope, then goes back to the folder it left.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path& folder) : back_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~ScopedCwd() {
        std::error_code ec;
        std::filesystem::current_path(back_, ec);
    }
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;

private:
    std::filesystem::path back_;
};

}  // namespace fixtures

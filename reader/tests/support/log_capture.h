// Points the reader's log at a temporary file for one test and hands back its lines without their
// time stamps. LOG_PATH is process-wide: logging goes off again when the capture ends.
#pragma once

#include "support/log_file.h"
#include "sys/log.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fixtures {

class LogCapture {
public:
    LogCapture() {
        char tmpl[] = "/tmp/qr-log-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd >= 0) ::close(fd);
        // Kept alive past the capture: a thread still logging may hold the pointer.
        static std::vector<std::unique_ptr<std::string>> paths;
        paths.push_back(std::make_unique<std::string>(tmpl));
        path_ = paths.back().get();
        sys::LOG_PATH.replace_for_testing(path_);
    }
    ~LogCapture() {
        sys::LOG_PATH.replace_for_testing(nullptr);
        std::remove(path_->c_str());
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts logged so far, "[<seconds>] " removed.
    std::vector<std::string> lines() const { return log_texts(*path_); }
    // The file as it stands, for entries that hold line feeds of their own.
    std::string contents() const { return read_bytes(*path_); }

private:
    const std::string* path_;
};

}  // namespace fixtures

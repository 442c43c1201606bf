// Reading back the reader's log in tests.
#pragma once

#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fixtures {

// The log file under a data folder (what LOCALAPPDATA names).
inline std::filesystem::path log_file_in(const std::filesystem::path& data) {
    return data / "Quorvin Reader" / "quorvin-reader.log";
}

// The texts of the log's lines, each line checked for its "[<seconds>] " stamp.
inline std::vector<std::string> log_texts(const std::filesystem::path& log) {
    std::vector<std::string> texts;
    std::istringstream in(read_bytes(log));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t close = line.find("] ");
        const bool stamped = line.size() > 1 && line[0] == '[' && close != std::string::npos && close > 1 &&
                             line.find_first_not_of("0123456789", 1) == close;
        EXPECT_TRUE(stamped) << line;
        texts.push_back(stamped ? line.substr(close + 2) : line);
    }
    return texts;
}

}  // namespace fixtures

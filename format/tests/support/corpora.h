// The public test corpora (QR_CORPORA_DIR, ../shared/corpora by default). A test
// that compares against one skips when it is absent, except in CI (CI=true),
// where the corpora are part of the run and a missing one is a failure.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace testsupport {

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace testsupport

// In a test body: `var` is the path of a corpus file or folder under the corpora;
// when it is missing the test is skipped, or fails under CI=true.
#define QR_CORPUS_OR_SKIP(var, relative)                                                        \
    const std::filesystem::path var = std::filesystem::path(QR_CORPORA_DIR) / (relative);      \
    if (!std::filesystem::exists(var)) {                                                        \
        if (testsupport::in_ci()) FAIL() << "corpus missing in a CI run (CI=true): " << var;    \
        GTEST_SKIP() << "corpus not found at " << var;                                          \
    }

// The public test corpora (QR_CORPORA_DIR, ../shared/corpora by default). A test
// that compares against one skips when it is absent, except in CI (CI=true) with
// the corpora present: there a missing corpus is a failure. A checkout without
// the corpora at all (a user's clone) skips them; scripts/test says so loudly.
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

// A corpus missing from corpora that are otherwise there is a broken run, not a lean checkout.
inline bool corpus_required() { return in_ci() && std::filesystem::is_directory(QR_CORPORA_DIR); }

}  // namespace testsupport

// In a test body: `var` is the path of a corpus file or folder under the corpora;
// when it is missing the test is skipped, or fails in CI when the corpora are there.
#define QR_CORPUS_OR_SKIP(var, relative)                                                        \
    const std::filesystem::path var = std::filesystem::path(QR_CORPORA_DIR) / (relative);      \
    if (!std::filesystem::exists(var)) {                                                        \
        if (testsupport::corpus_required()) FAIL() << "corpus missing in a CI run: " << var;       \
        GTEST_SKIP() << "corpus not found at " << var;                                          \
    }

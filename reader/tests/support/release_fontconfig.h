// fontconfig keeps its configuration for the life of the process in a way the leak checker reports;
// release it after the last test of the program so only our own allocations are judged. One
// registration per program, whichever tests include this.
#pragma once

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

namespace fixtures {

class ReleaseFontconfig : public ::testing::Environment {
    void TearDown() override { FcFini(); }
};

inline const auto* const RELEASE_FONTCONFIG = ::testing::AddGlobalTestEnvironment(new ReleaseFontconfig);

}  // namespace fixtures

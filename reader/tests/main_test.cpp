/*
 * Checks that the version line gives the program's name and version.
 */
#include "main.h"

#include <gtest/gtest.h>

TEST(Main, VersionLineNamesProgramAndVersion) { EXPECT_EQ(main_::version_line(), "Quorvin Reader 0.1.18"); }

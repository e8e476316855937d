/*
 * The exported core version must equal 633, so both change together.
 */
#include <orv/core/version.h>

#include <gtest/gtest.h>

TEST(Version, ExportedNumber) { EXPECT_EQ(orv::actual_orv_core_version, 633); }

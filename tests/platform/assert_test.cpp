/*
 * Checks that ORV_ASSERT aborts on a false condition, printing it.
 */
#include <orv/config.h>

#include <gtest/gtest.h>

TEST(AssertDeathTest, BrokenInvariantAborts) {
  int count = 3;
  EXPECT_DEATH(ORV_ASSERT(count < 2), "assertion failed: count < 2");
  ORV_ASSERT(count == 3);
}

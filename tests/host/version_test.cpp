/*
 * Checks that parseVersion accepts exactly three dot-separated runs of ASCII digits and rejects
 * everything else, and that parsed versions compare as numbers, part by part.
 */
#include <gtest/gtest.h>

#include "version.h"

using quellmar::parseVersion;

TEST(Version, ThreePartsOfDigitsOnly) {
  ASSERT_TRUE(parseVersion("1.0.32"));
  EXPECT_EQ(parseVersion("1.0.32")->parts, (std::array<unsigned long, 3>{1, 0, 32}));
  EXPECT_TRUE(parseVersion("0.0.0"));
  EXPECT_TRUE(parseVersion("999999999.0.1"));
  // Every rejected case fails one rule: a wrong part count, an empty part, a character other than
  // a digit or dot, a part too large, or a full-width digit. The accepted 999999999 and the
  // rejected 1000000000 mark the limit on a part's size.
  for (const char* bad : {"", "1", "1.0", "1.0.32.1", "1.0.", ".1.0", "1..0", "v1.0.32", "1.0.32-beta", "1.0.3a", " 1.0.32",
                          "1.0.32 ", "1.-1.0", "1.0.1000000000", "１.0.0"})
    EXPECT_FALSE(parseVersion(bad)) << bad;
}

TEST(Version, ComparedAsNumbersPartByPart) {
  auto v = [](const char* t) { return *parseVersion(t); };
  EXPECT_GT(v("1.0.100"), v("1.0.32"));
  EXPECT_GT(v("1.10.0"), v("1.9.99"));
  EXPECT_GT(v("2.0.0"), v("1.99.99"));
  // Leading zeros do not count: "01.0.032" parses to the same parts as "1.0.32".
  EXPECT_EQ(v("1.0.32"), v("01.0.032"));
  EXPECT_LT(v("1.0.31"), v("1.0.32"));
  EXPECT_FALSE(v("1.0.32") > v("1.0.32"));
}

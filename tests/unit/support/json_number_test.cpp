/*
 * Tests number formatting. Whole values get a trailing ".0". format_f64 switches to exponent form
 * below 1e-5 and from 1e16 upward, as in 1e-6 and 1e16.
 */
#include "support/json_number.h"

#include <gtest/gtest.h>

namespace tavu {
namespace {

struct Case {
  double value;
  const char* f64;
};

TEST(FormatF64, LayoutRules) {
  const Case cases[] = {
      {0.0, "0.0"},
      {48.0, "48.0"},
      {1000.0, "1000.0"},
      {12.5, "12.5"},
      {0.85, "0.85"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e-7, "1.5e-7"},
      {-12.5, "-12.5"},
      {-0.0, "-0.0"},
      {123456789.125, "123456789.125"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {5e-324, "5e-324"},
      {2147483647.0, "2147483647.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.value), c.f64) << c.f64;
}

// Floats use their own shortest digits, so 0.1f prints as 0.1. Their plain range is narrower:
// exponent form from 1e13 and below 1e-6.
TEST(FormatF32, ShortestDigitsOfTheNarrowValue) {
  const std::pair<float, const char*> cases[] = {
      {0.05f, "0.05"}, {0.000001f, "0.000001"},         {1e-7f, "1e-7"},
      {1.0f, "1.0"},   {1e12f, "1000000000000.0"},      {1e13f, "1e13"},
      {0.1f, "0.1"},   {3.4028235e38f, "3.4028235e38"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_f32(value), text) << text;
}

}  // namespace
}  // namespace tavu

/*
 * Tests fit_image, which shrinks an RGBA image until its longer side is at most the limit, keeping
 * the aspect ratio. It never enlarges: 2x2 under 64 stays 2x2. A shrunk side rounds down, so
 * 290x543 into 64 gives 290·64/543 ≈ 34.2, stored as 34. filled builds a uniform image, so any
 * correct scaling of it must stay uniform in the same colour.
 */
#include "framework/image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavu::framework {
namespace {

Image filled(uint32_t width, uint32_t height, std::vector<uint8_t> pixel) {
  Image image{width, height, {}};
  // Appends pixel once per pixel, so rgba holds width × height × 4 bytes for a four-byte pixel.
  for (uint32_t i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), pixel.begin(), pixel.end());
  return image;
}

TEST(FitImage, LongerSideBecomesTheLimitAndTheAspectIsKept) {
  struct Case {
    uint32_t width, height, max_side, fitted_width, fitted_height;
  };
  const Case cases[] = {
      {600, 600, 128, 128, 128}, {290, 543, 64, 34, 64}, {307, 543, 64, 36, 64}, {543, 290, 64, 64, 34},
      {1000, 1, 10, 10, 1},      {64, 64, 64, 64, 64},   {2, 2, 64, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " into " + std::to_string(c.max_side));
    const Image fitted = fit_image(filled(c.width, c.height, {10, 20, 30, 255}), c.max_side);
    EXPECT_EQ(fitted.width, c.fitted_width);
    EXPECT_EQ(fitted.height, c.fitted_height);
    EXPECT_EQ(fitted.rgba, filled(c.fitted_width, c.fitted_height, {10, 20, 30, 255}).rgba);
  }
}

TEST(FitImage, EachPixelIsTheAlphaWeightedAverageOfItsBlock) {
  // 2x2 into 1: red opaque, a transparent pixel whose colour must not darken the result, blue at half.
  const Image block{2, 2, {255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 128}};
  // The colour is weighted by alpha over the alpha sum 255 + 0 + 255 + 128 = 638: red
  // 2·255·255/638 ≈ 204 and blue 255·128/638 ≈ 51. Alpha is the plain mean, 638/4 ≈ 160.
  const Image fitted = fit_image(block, 1);
  ASSERT_EQ(fitted.rgba.size(), 4u);
  EXPECT_EQ(fitted.rgba, (std::vector<uint8_t>{204, 0, 51, 160}));
  // Wholly transparent stays transparent.
  EXPECT_EQ(fit_image(filled(4, 4, {9, 9, 9, 0}), 2).rgba, filled(2, 2, {0, 0, 0, 0}).rgba);
}

}  // namespace
}  // namespace tavu::framework

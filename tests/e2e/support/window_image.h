#pragma once
// What a mapped top-level window shows on the screen, as composited.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavu::testing {

struct ScreenImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows of width × 3 bytes
};

// The visible window with exactly this title; throws when there is none.
ScreenImage read_window_image(const std::string& title);
void save_png(const ScreenImage& image, const std::filesystem::path& file);

}  // namespace tavu::testing

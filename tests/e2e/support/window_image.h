#pragma once
// What a mapped top-level window shows on the screen, saved as a PNG.

#include <filesystem>
#include <string>

namespace tavu::testing {

// The visible window with exactly this title; throws when there is none.
void save_window_image(const std::string& title, const std::filesystem::path& file);

}  // namespace tavu::testing

#pragma once
// Small file helpers of the services: atomic replacement and the XDG config home.

#include <filesystem>
#include <string>

#include "support/result.h"

namespace tavu::framework {

// Writes `content` to a temporary file beside `path`, then renames it over `path`.
Status write_file_atomically(const std::filesystem::path& path, const std::string& content);
Result<std::string> read_whole_file(const std::filesystem::path& path);


}  // namespace tavu::framework

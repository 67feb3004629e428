#pragma once
// Reading a whole file, for the services.

#include <filesystem>
#include <string>

#include "support/result.h"

namespace tavu::framework {

Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace tavu::framework

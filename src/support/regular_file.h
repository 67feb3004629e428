#pragma once
// Reading a whole regular file. What stands in a file's place may be a FIFO or a device: it is
// opened without blocking and refused before anything is read, so it never stalls the reader.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "support/result.h"

#ifndef _WIN32
#include "support/file_descriptor.h"
#endif

namespace tavu {

inline constexpr std::uintmax_t kAnySize = std::numeric_limits<std::uintmax_t>::max();

#ifndef _WIN32
struct RegularFile {
  FileDescriptor fd;
  std::uintmax_t size = 0;
};

// The file opened for reading; fails with the open's error text or "not a regular file".
Result<RegularFile> open_regular_file(const std::filesystem::path& path);
#endif

// The whole content; fails when there is no regular file or it holds more than `limit` bytes.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t limit = kAnySize);

}  // namespace tavu

#pragma once
// Replacing a file's content atomically: readers see the old or the new complete file, never a
// partial one.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

#ifndef _WIN32
#include "support/file_descriptor.h"
#endif

namespace tavu {

// A write of NAME goes through a temporary file beside it, NAME.tmp-XXXXXX (six letters or
// digits), which it renames over NAME.
inline constexpr std::string_view kTemporaryInfix = ".tmp-";
inline constexpr std::size_t kTemporarySuffixLength = 6;

// True when `name` is a file name of that pattern for the file named `target`.
bool is_temporary_file_name_of(std::string_view name, std::string_view target);

// Removes the regular files of that pattern that writes of `path` killed midway left beside it.
void remove_stale_temporary_files_of(const std::filesystem::path& path);

// Creates the missing folders, writes `text` to a temporary file, flushes it to disk and renames
// it over `path`. A failed write leaves `path` as it was and removes the temporary file.
// Elsewhere than on Windows, as FileReplacement below.
Status write_file_atomically(const std::filesystem::path& path, const std::string& text);

#ifndef _WIN32
// A file's new content on its way: a temporary file beside the file that takes its place when
// committed and is removed otherwise. Through links, the file replaced is the one at the end of
// their chain, and the links stay; what stands there must be a regular file, or nothing yet. An
// existing file keeps its permission bits; a new one is its owner's alone (0600).
class FileReplacement {
 public:
  // Creates the missing folders and the temporary file.
  static Result<FileReplacement> begin(const std::filesystem::path& path);
  FileReplacement(FileReplacement&& other) noexcept;
  FileReplacement& operator=(FileReplacement&&) = delete;
  ~FileReplacement();

  Status write(std::string_view bytes);
  // The temporary file, open for reading and writing.
  int fd() const { return fd_.get(); }
  // Flushes the content to disk and renames it over the file.
  Status commit();

 private:
  FileReplacement(std::filesystem::path file, std::filesystem::path temp, FileDescriptor fd);

  std::filesystem::path file_;
  std::filesystem::path temp_;  // empty once committed
  FileDescriptor fd_;
};
#endif

}  // namespace tavu

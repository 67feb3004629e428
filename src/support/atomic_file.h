#pragma once
// Replacing a file's content atomically: readers see the old or the new complete file, never a
// partial one.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "support/result.h"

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
// it over `path`. An existing file keeps its permission bits; a new one gets 0644. A failed write
// leaves `path` as it was and removes the temporary file.
Status write_file_atomically(const std::filesystem::path& path, const std::string& text);

}  // namespace tavu

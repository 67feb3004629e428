#pragma once
// The settings store: "config.json" in the application configuration folder. No cache: every
// reader loads the file, every change is load, change, save.

#include <filesystem>
#include <functional>
#include <optional>

#include "lib/settings/app_config.h"
#include "support/result.h"

namespace tavu {

namespace framework {
class AppHandle;
}

std::optional<std::filesystem::path> config_path(const framework::AppHandle& app);

// Never fails: the default record when there is no usable file. Only a regular file of at most
// 1 MiB is read; a folder, a FIFO or a device in its place never blocks or stops the program.
AppConfig load_config(const framework::AppHandle& app);

// Loads the settings, lets `patch` change the record and replaces the file atomically, in turns
// with other saves. A failed save leaves the previous file as it was, writes "Failed to save
// settings: " and the reason to standard error and gives that line back. A read-only file is
// kept, and so is a record larger than load_config reads. A file that does not read as a record
// is first copied to "config.json.unreadable" (one line on standard error names it); when that
// copy fails, the file is not overwritten. Without a configuration folder nothing is saved.
Status update_config(framework::AppHandle& app, const std::function<void(AppConfig&)>& patch);

// An update that replaces the whole record with `config`.
Status save_config(const AppConfig& config, framework::AppHandle& app);

// Removes the temporary files that saves killed midway left in the configuration folder (only
// names of the store's own temporary-file pattern). Called once at start.
void remove_stale_temporary_files(const framework::AppHandle& app);

}  // namespace tavu

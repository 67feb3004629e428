#include "lib/settings/settings_store.h"

#include <cstdint>
#include <string>
#include <system_error>

#include "framework/app_handle.h"
#include "support/atomic_file.h"
#include "support/fatal.h"
#include "support/regular_file.h"
#include "support/utf8.h"

namespace tavu {
namespace {

constexpr const char* kConfigFileName = "config.json";
// Far above any real settings file; a larger one is not settings and would stall every getter.
constexpr std::uintmax_t kMaxConfigSize = 1 << 20;

std::optional<AppConfig> read_config_file(const std::filesystem::path& path) {
  auto text = read_regular_file(path, kMaxConfigSize);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto config = deserialize_app_config(*text);
  if (!config) return std::nullopt;
  return std::move(config).value();
}

// A regular file that does not read as a record may be the user's only copy of their settings:
// it is copied to "config.json.unreadable", replacing an older one, before a save overwrites it.
Status keep_unreadable_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error) || read_config_file(path)) return {};
  std::filesystem::path kept = path;
  kept += ".unreadable";
  std::filesystem::remove(kept, error);
  if (!std::filesystem::copy_file(path, kept, error)) {
    return make_error("cannot keep the unreadable " + path.string() + " as " + kept.string() + ": " + error.message());
  }
  write_stderr_line("Settings file could not be read; kept it as " + kept.string());
  return {};
}

// A file the user made read-only keeps its content.
bool is_read_only(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status) &&
         (status.permissions() & std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

}  // namespace

std::optional<std::filesystem::path> config_path(const framework::AppHandle& app) {
  auto dir = app.app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / kConfigFileName;
}

AppConfig load_config(const framework::AppHandle& app) {
  auto path = config_path(app);
  if (!path) return AppConfig{};
  return read_config_file(*path).value_or(AppConfig{});
}

void remove_stale_temporary_files(const framework::AppHandle& app) {
  auto path = config_path(app);
  if (!path) return;
  std::error_code error;
  std::filesystem::directory_iterator entry(path->parent_path(), error), end;
  for (; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    const bool regular = entry->symlink_status(ignored).type() == std::filesystem::file_type::regular;
    const bool temporary = is_temporary_file_name_of(entry->path().filename().string(), kConfigFileName);
    if (regular && temporary) std::filesystem::remove(entry->path(), ignored);
  }
}

Status write_config_file(const std::filesystem::path& path, const std::string& text) {
  if (auto kept = keep_unreadable_file(path); !kept) return kept;
  if (is_read_only(path)) return make_error(path.string() + " is read-only");
  return write_file_atomically(path, text);
}

void save_config(const AppConfig& config, const framework::AppHandle& app) {
  auto path = config_path(app);
  if (!path) return;
  if (auto saved = write_config_file(*path, serialize_app_config(config)); !saved) {
    write_stderr_line("Failed to save settings: " + saved.error());
  }
}

}  // namespace tavu

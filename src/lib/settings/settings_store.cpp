#include "lib/settings/settings_store.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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

// What the loads found at the settings path. A regular file that does not read as a record may
// be the user's only copy of their settings: the first save over it keeps it aside. Loads and
// saves take turns, so what the last load found is what a save would overwrite.
struct SettingsFile {
  std::mutex turn;
  std::optional<bool> unreadable;  // none before the first load
};

SettingsFile& settings_file(framework::AppHandle& app) {
  if (auto file = app.try_state<SettingsFile>()) return *file;
  app.manage(std::make_shared<SettingsFile>());  // a racing first caller may have registered one
  return *app.try_state<SettingsFile>();
}

bool is_unreadable(const std::filesystem::path& path, const std::optional<AppConfig>& read) {
  std::error_code error;
  return !read && std::filesystem::is_regular_file(path, error);
}

// Copies the file to "config.json.unreadable", replacing an older one.
Status keep_unreadable_file(const std::filesystem::path& path) {
  std::error_code error;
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

Status write_config_file(const std::filesystem::path& path, const std::string& text, bool unreadable) {
  if (unreadable) {
    if (auto kept = keep_unreadable_file(path); !kept) return kept;
  }
  if (is_read_only(path)) return make_error(path.string() + " is read-only");
  return write_file_atomically(path, text);
}

}  // namespace

std::optional<std::filesystem::path> config_path(const framework::AppHandle& app) {
  auto dir = app.app_config_dir();
  if (!dir) return std::nullopt;
  return *dir / kConfigFileName;
}

AppConfig load_config(framework::AppHandle& app) {
  auto path = config_path(app);
  if (!path) return AppConfig{};
  SettingsFile& file = settings_file(app);
  std::lock_guard turn(file.turn);
  auto config = read_config_file(*path);
  file.unreadable = is_unreadable(*path, config);
  return config.value_or(AppConfig{});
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

void save_config(const AppConfig& config, framework::AppHandle& app) {
  auto path = config_path(app);
  if (!path) return;
  SettingsFile& file = settings_file(app);
  std::lock_guard turn(file.turn);
  if (!file.unreadable) file.unreadable = is_unreadable(*path, read_config_file(*path));  // a save before any load
  auto saved = write_config_file(*path, serialize_app_config(config), *file.unreadable);
  if (!saved) {
    write_stderr_line("Failed to save settings: " + saved.error());
    return;
  }
  file.unreadable = false;
}

}  // namespace tavu

#include "lib/settings/settings_store.h"

#include <cstdint>
#include <functional>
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

// Saves take turns: each reads the file it is about to replace, so two saves over an unreadable
// file cannot both keep a copy, the second over the first's.
struct SaveTurn {
  std::mutex mutex;
};

std::mutex& save_turn(framework::AppHandle& app) {
  if (auto turn = app.try_state<SaveTurn>()) return turn->mutex;
  app.manage(std::make_shared<SaveTurn>());  // a racing first caller may have registered one
  return app.try_state<SaveTurn>()->mutex;
}

// A regular file that does not read as a record may be the user's only copy of their settings.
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

// A record the reader would refuse is not written: it would read as the defaults.
Error too_large(std::size_t size) {
  return make_error("the settings would be " + std::to_string(size) + " bytes, larger than the " +
                    std::to_string(kMaxConfigSize) + " bytes a settings file may hold");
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

AppConfig load_config(const framework::AppHandle& app) {
  auto path = config_path(app);
  if (!path) return AppConfig{};
  return read_config_file(*path).value_or(AppConfig{});
}

void remove_stale_temporary_files(const framework::AppHandle& app) {
  if (auto path = config_path(app)) remove_stale_temporary_files_of(*path);
}

Status update_config(framework::AppHandle& app, const std::function<void(AppConfig&)>& patch) {
  auto path = config_path(app);
  if (!path) return {};
  std::lock_guard turn(save_turn(app));
  auto read = read_config_file(*path);
  AppConfig config = read.value_or(AppConfig{});
  patch(config);
  const std::string text = serialize_app_config(config);
  Status saved = text.size() > kMaxConfigSize ? too_large(text.size())
                                              : write_config_file(*path, text, is_unreadable(*path, read));
  if (saved) return saved;
  const std::string failure = "Failed to save settings: " + saved.error();
  write_stderr_line(failure);
  return make_error(failure);
}

Status save_config(const AppConfig& config, framework::AppHandle& app) {
  return update_config(app, [&](AppConfig& saved) { saved = config; });
}

}  // namespace tavu

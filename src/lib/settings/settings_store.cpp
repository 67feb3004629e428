#include "lib/settings/settings_store.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>

#include "framework/app_handle.h"
#include "support/atomic_file.h"
#include "support/fatal.h"
#include "support/utf8.h"

#ifdef _WIN32
#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/file_descriptor.h"
#endif

namespace tavu {
namespace {

constexpr const char* kConfigFileName = "config.json";
// Far above any real settings file; a larger one is not settings and would stall every getter.
constexpr std::uintmax_t kMaxConfigSize = 1 << 20;

#ifdef _WIN32

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > kMaxConfigSize) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad() || text.size() > kMaxConfigSize) return std::nullopt;
  return text;
}

#else

// Only a regular file is read: opened without blocking, so a FIFO or a device in its place
// cannot stall the program, and checked to be a regular file before anything is read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  struct stat info{};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(info.st_size) > kMaxConfigSize) return std::nullopt;
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxConfigSize) return std::nullopt;  // it grew while being read
  }
}

#endif

std::optional<AppConfig> read_config_file(const std::filesystem::path& path) {
  auto text = read_whole_file(path);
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

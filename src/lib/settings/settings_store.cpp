#include "lib/settings/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "framework/app_handle.h"
#include "support/fatal.h"
#include "support/utf8.h"

#ifdef _WIN32
#include <windows.h>

#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavu {
namespace {

constexpr const char* kConfigFileName = "config.json";
// A save writes "config.json.tmp-" and six letters or digits (mkstemp's), then renames it.
constexpr std::string_view kTemporaryPrefix = ".tmp-";
constexpr std::size_t kTemporarySuffixLength = 6;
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

Status replace_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temp = path;
  temp += ".tmp";
  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return make_error("cannot create " + temp.string());
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (ok) ok = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    DeleteFileW(temp.c_str());
    return make_error("cannot write " + path.string() + " (error " + std::to_string(GetLastError()) + ")");
  }
  return {};
}

#else

std::string system_error_text(int code) { return std::generic_category().message(code); }

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  int release_and_close() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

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

Status write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_error_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// Write a temporary file beside the target, flush it to disk, then rename it over the target:
// readers see the old or the new complete file, never a partial one.
Status replace_file(const std::filesystem::path& path, const std::string& text) {
  mode_t mode = 0644;
  struct stat existing{};
  if (::stat(path.c_str(), &existing) == 0) {
    if (!(existing.st_mode & S_IWUSR)) return make_error(path.string() + " is read-only");
    mode = existing.st_mode & 07777;
  }
  std::string temp = path.string() + std::string(kTemporaryPrefix) + std::string(kTemporarySuffixLength, 'X');
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return make_error("cannot create a file in " + path.parent_path().string() + ": " + system_error_text(errno));
  auto fail = [&](const std::string& reason) -> Status {
    ::unlink(temp.c_str());
    return make_error(reason);
  };
  if (::fchmod(fd.get(), mode) != 0) return fail(system_error_text(errno));
  if (auto written = write_all(fd.get(), text); !written) return fail(written.error());
  if (::fsync(fd.get()) != 0) return fail(system_error_text(errno));
  if (fd.release_and_close() != 0) return fail(system_error_text(errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(system_error_text(errno));
  FileDescriptor dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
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

bool is_temporary_file_name(std::string_view name) {
  const std::string prefix = std::string(kConfigFileName) + std::string(kTemporaryPrefix);
  if (name.size() != prefix.size() + kTemporarySuffixLength || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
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
    if (regular && is_temporary_file_name(entry->path().filename().string())) std::filesystem::remove(entry->path(), ignored);
  }
}

Status write_config_file(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  if (auto kept = keep_unreadable_file(path); !kept) return kept;
  return replace_file(path, text);
}

void save_config(const AppConfig& config, const framework::AppHandle& app) {
  auto path = config_path(app);
  if (!path) return;
  if (auto saved = write_config_file(*path, serialize_app_config(config)); !saved) {
    write_stderr_line("Failed to save settings: " + saved.error());
  }
}

}  // namespace tavu

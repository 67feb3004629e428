#include "support/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#ifdef _WIN32
#include <windows.h>

#include <random>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/file_descriptor.h"
#endif

namespace tavu {
namespace {

bool is_letter_or_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string cannot_create_in(const std::filesystem::path& path, const std::string& reason) {
  return "cannot write to " + path.parent_path().string() + ": " + reason;
}

std::string cannot_write(const std::filesystem::path& path, const std::string& reason) {
  return "cannot write " + path.string() + ": " + reason;
}

#ifdef _WIN32

std::string random_suffix() {
  static constexpr std::string_view kLettersAndDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, kLettersAndDigits.size() - 1);
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) suffix += kLettersAndDigits[pick(device)];
  return suffix;
}

// CREATE_NEW with a fresh suffix until a name is free, as mkstemp does.
HANDLE create_temporary_file(const std::filesystem::path& path, std::filesystem::path& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path;
    temp += std::string(kTemporaryInfix) + random_suffix();
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

Status replace_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path temp;
  HANDLE file = create_temporary_file(path, temp);
  if (file == INVALID_HANDLE_VALUE) return make_error(cannot_create_in(path, "error " + std::to_string(GetLastError())));
  DWORD written = 0;
  bool ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (ok) ok = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    const DWORD error = GetLastError();
    DeleteFileW(temp.c_str());
    return make_error(cannot_write(path, "error " + std::to_string(error)));
  }
  return {};
}

#else

std::string system_error_text(int code) { return std::generic_category().message(code); }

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

mode_t mode_for(const std::filesystem::path& path) {
  struct stat existing{};
  if (::stat(path.c_str(), &existing) == 0) return existing.st_mode & 07777;
  return 0644;
}

Status replace_file(const std::filesystem::path& path, const std::string& text) {
  const mode_t mode = mode_for(path);
  std::string temp = path.string() + std::string(kTemporaryInfix) + std::string(kTemporarySuffixLength, 'X');
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return make_error(cannot_create_in(path, system_error_text(errno)));
  auto fail = [&](const std::string& reason) -> Status {
    ::unlink(temp.c_str());
    return make_error(cannot_write(path, reason));
  };
  if (::fchmod(fd.get(), mode) != 0) return fail(system_error_text(errno));
  if (auto written = write_all(fd.get(), text); !written) return fail(written.error());
  if (::fsync(fd.get()) != 0) return fail(system_error_text(errno));
  if (fd.release_and_close() != 0) return fail(system_error_text(errno));
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(system_error_text(errno));
  // The rename itself reaches the disk with the folder's entry.
  FileDescriptor dir(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

#endif

}  // namespace

bool is_temporary_file_name_of(std::string_view name, std::string_view target) {
  const std::string prefix = std::string(target) + std::string(kTemporaryInfix);
  if (name.size() != prefix.size() + kTemporarySuffixLength || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), is_letter_or_digit);
}

Status write_file_atomically(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;  // a folder that cannot be made shows as the write's failure
  std::filesystem::create_directories(path.parent_path(), ignored);
  return replace_file(path, text);
}

}  // namespace tavu

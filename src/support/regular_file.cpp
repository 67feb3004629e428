/*
 * Reads a whole file after confirming it is a regular file, with a byte limit checked twice:
 * against the size reported up front and again against what was actually read. On POSIX the check
 * runs on the open descriptor, so the file tested is the one read; on Windows the path is tested,
 * measured and then opened by name.
 */
#include "support/regular_file.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <fstream>
#include <iterator>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tavu {
namespace {

Error too_large(std::uintmax_t limit) { return make_error("larger than " + std::to_string(limit) + " bytes"); }

}  // namespace

#ifdef _WIN32

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t limit) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return make_error("not a regular file");
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return make_error(error.message());
  if (size > limit) return too_large(limit);
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot open the file");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("cannot read the file");
  if (text.size() > limit) return too_large(limit);  // it grew while being read
  return text;
}

#else

Result<RegularFile> open_regular_file(const std::filesystem::path& path) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer; O_CLOEXEC keeps the descriptor
  // out of child processes.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return make_error(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return make_error("not a regular file");
  return RegularFile{std::move(fd), static_cast<std::uintmax_t>(info.st_size)};
}

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t limit) {
  auto file = open_regular_file(path);
  if (!file) return make_error(file.error());
  if (file->size > limit) return too_large(limit);
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t n = ::read(file->fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal is retried rather than reported as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(std::strerror(errno));
    // A zero-length read is end of file; a file of size 0 returns an empty string here.
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > limit) return too_large(limit);  // it grew while being read
  }
}

#endif

}  // namespace tavu

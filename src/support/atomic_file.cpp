/*
 * Replaces a file so that it holds either its old bytes or all of the new ones: the text goes to a
 * temporary sibling named target + kTemporaryInfix + kTemporarySuffixLength letters or digits,
 * reaches the disk, and is then renamed over the target. On Windows the temporary is created
 * exclusively under a random suffix and moved with MoveFileExW. Elsewhere links are first followed
 * to the real file, mkstemp makes the temporary beside it, and FileReplacement carries it through
 * write and commit, which copies the old permission bits, syncs, renames and syncs the folder.
 * Each temporary is deleted by its owner's destructor unless it was renamed into place; those left
 * by killed writes are found by is_temporary_file_name_of and removed by
 * remove_stale_temporary_files_of.
 */
#include "support/atomic_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <random>

#include "support/windows_handles.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/file_descriptor.h"
#endif

namespace tavu {
namespace {

// An ASCII test that ignores locale; it matches the alphabet random_suffix draws from.
bool is_letter_or_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string cannot_create_in(const std::filesystem::path& path, const std::string& reason) {
  return "cannot write to " + path.parent_path().string() + ": " + reason;
}

std::string cannot_write(const std::filesystem::path& path, const std::string& reason) {
  return "cannot write " + path.string() + ": " + reason;
}

#ifdef _WIN32

// Each character is one of 62 letters and digits, drawn from a fresh std::random_device on every
// call.
std::string random_suffix() {
  static constexpr std::string_view kLettersAndDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device device;
  std::uniform_int_distribution<std::size_t> pick(0, kLettersAndDigits.size() - 1);
  std::string suffix;
  for (std::size_t i = 0; i < kTemporarySuffixLength; ++i) suffix += kLettersAndDigits[pick(device)];
  return suffix;
}

std::string error_text(DWORD code) { return "error " + std::to_string(code); }

// The temporary file of one write: closed and removed when it goes, unless it has taken the
// target's place.
class TemporaryFile {
 public:
  TemporaryFile(std::filesystem::path path, WindowsHandle handle)
      : path_(std::move(path)), handle_(std::move(handle)) {}
  // The moved-from path is emptied so only the new owner deletes the file.
  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::exchange(other.path_, {})), handle_(std::move(other.handle_)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  // The handle is closed first: the file was opened with no sharing, so it cannot be deleted while
  // open.
  ~TemporaryFile() {
    handle_.reset();
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }

  HANDLE handle() const { return handle_.get(); }

  // Closes the file and renames it over `target`.
  Status move_over(const std::filesystem::path& target) {
    // The file was opened with no sharing, so it must be closed before it can be moved.
    handle_.reset();
    if (!MoveFileExW(path_.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return make_error(error_text(GetLastError()));
    // Only on success is the path cleared; after a failed move the destructor still deletes the
    // temporary.
    path_.clear();
    return {};
  }

 private:
  std::filesystem::path path_;
  WindowsHandle handle_;
};

// CREATE_NEW with a fresh suffix until a name is free, as mkstemp does.
Result<TemporaryFile> create_temporary_file(const std::filesystem::path& path) {
  // Only a name collision retries; any other error stops at once, and 100 collisions in a row
  // report ERROR_FILE_EXISTS.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::filesystem::path temp = path;
    temp += std::string(kTemporaryInfix) + random_suffix();
    // CREATE_NEW fails on an existing name, so an existing file is never opened and truncated.
    HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return TemporaryFile(std::move(temp), WindowsHandle(file));
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS) return make_error(error_text(error));
  }
  return make_error(error_text(ERROR_FILE_EXISTS));
}

Status write_and_flush(HANDLE file, const std::string& text) {
  DWORD written = 0;
  if (!WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
    return make_error(error_text(GetLastError()));
  if (written != text.size())
    return make_error("wrote " + std::to_string(written) + " of " + std::to_string(text.size()) + " bytes");
  // The data is flushed before the move, so the target's name never points at bytes that are not
  // on disk.
  if (!FlushFileBuffers(file)) return make_error(error_text(GetLastError()));
  return {};
}

// A failure reports the error of the call that failed: the temporary file is closed and removed
// only after that error has been read.
Status replace_file(const std::filesystem::path& path, const std::string& text) {
  auto temp = create_temporary_file(path);
  if (!temp) return make_error(cannot_create_in(path, temp.error()));
  if (Status written = write_and_flush(temp->handle(), text); !written)
    return make_error(cannot_write(path, written.error()));
  if (Status moved = temp->move_over(path); !moved) return make_error(cannot_write(path, moved.error()));
  return {};
}

#else

std::string system_error_text(int code) { return std::generic_category().message(code); }

// Links followed before giving up, as the system does.
constexpr int kMaxLinks = 40;

// The file that a write of `path` replaces: the end of its chain of links, which need not exist
// yet. What stands there must be a regular file.
Result<std::filesystem::path> file_behind_links(const std::filesystem::path& path) {
  std::filesystem::path file = path;
  // The counter allows 41 lstat calls: a chain of 40 links resolves, and a 41st link ends in
  // ELOOP.
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0) {
      // A missing end is where the write will create the file; a dangling link thus has its target
      // created.
      if (errno == ENOENT) return file;
      return make_error(cannot_write(file, system_error_text(errno)));
    }
    if (S_ISREG(info.st_mode)) return file;
    // A folder, FIFO, socket or device at the end of the chain is refused.
    if (!S_ISLNK(info.st_mode)) return make_error(cannot_write(file, "not a regular file"));
    std::error_code error;
    const auto next = std::filesystem::read_symlink(file, error);
    if (error) return make_error(cannot_write(file, error.message()));
    // A relative link target is resolved from the link's folder: /a/b/config.json pointing to
    // ../c.json gives /a/b/../c.json.
    file = next.is_absolute() ? next : file.parent_path() / next;
  }
  return make_error(cannot_write(path, system_error_text(ELOOP)));
}

Status write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A write interrupted by a signal is retried; short writes continue from the bytes already
    // done.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_error(system_error_text(errno));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

// An existing file's permission bits; a new file is its owner's alone.
mode_t mode_for(const std::filesystem::path& file) {
  struct stat existing {};
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits of
  // st_mode.
  if (::stat(file.c_str(), &existing) == 0) return existing.st_mode & 07777;
  return 0600;
}

#endif

}  // namespace

// True only for target + kTemporaryInfix followed by exactly kTemporarySuffixLength ASCII letters
// or digits; a longer, shorter or punctuated tail is not a temporary.
bool is_temporary_file_name_of(std::string_view name, std::string_view target) {
  const std::string prefix = std::string(target) + std::string(kTemporaryInfix);
  if (name.size() != prefix.size() + kTemporarySuffixLength || !name.starts_with(prefix)) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(), is_letter_or_digit);
}

void remove_stale_temporary_files_of(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::filesystem::path& file = path;
#else
  // Writes through links leave theirs beside the file at the end of the links.
  const auto behind_links = file_behind_links(path);
  // When the links cannot be resolved, the folder of `path` itself is searched.
  const std::filesystem::path& file = behind_links ? *behind_links : path;
#endif
  const std::string target = file.filename().string();
  std::error_code error;
  std::filesystem::directory_iterator entry(file.parent_path(), error), end;
  for (; !error && entry != end; entry.increment(error)) {
    std::error_code ignored;
    // symlink_status keeps links out: a link with a temporary's name is neither followed nor
    // removed. An error while reading the folder ends the scan quietly.
    const bool regular = entry->symlink_status(ignored).type() == std::filesystem::file_type::regular;
    if (regular && is_temporary_file_name_of(entry->path().filename().string(), target)) {
      std::filesystem::remove(entry->path(), ignored);
    }
  }
}

#ifdef _WIN32

Status write_file_atomically(const std::filesystem::path& path, const std::string& text) {
  std::error_code ignored;  // a folder that cannot be made shows as the write's failure
  std::filesystem::create_directories(path.parent_path(), ignored);
  return replace_file(path, text);
}

#else

Result<FileReplacement> FileReplacement::begin(const std::filesystem::path& path) {
  auto file = file_behind_links(path);
  if (!file) return make_error(file.error());
  std::error_code ignored;  // a folder that cannot be made shows as the temporary file's failure
  std::filesystem::create_directories(file->parent_path(), ignored);
  // mkstemp replaces the X's in place inside `temp`, so after the call it holds the real name of
  // the file it created.
  std::string temp = file->string() + std::string(kTemporaryInfix) + std::string(kTemporarySuffixLength, 'X');
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return make_error(cannot_create_in(*file, system_error_text(errno)));
  return FileReplacement(std::move(*file), std::move(temp), std::move(fd));
}

FileReplacement::FileReplacement(std::filesystem::path file, std::filesystem::path temp, FileDescriptor fd)
    : file_(std::move(file)), temp_(std::move(temp)), fd_(std::move(fd)) {}

// The moved-from temp_ is emptied so its destructor unlinks nothing.
FileReplacement::FileReplacement(FileReplacement&& other) noexcept
    : file_(std::move(other.file_)), temp_(std::exchange(other.temp_, {})), fd_(std::move(other.fd_)) {}

FileReplacement::~FileReplacement() {
  // After a failed write or commit the temporary is unlinked here; after a rename temp_ is empty
  // and nothing is unlinked.
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

Status FileReplacement::write(std::string_view bytes) {
  if (auto written = write_all(fd_.get(), bytes); !written) return make_error(cannot_write(file_, written.error()));
  return {};
}

Status FileReplacement::commit() {
  auto fail = [&](int code) { return make_error(cannot_write(file_, system_error_text(code))); };
  // The mode is read from the old file, still in place, so a replacement keeps its permissions; a
  // new file gets 0600.
  if (::fchmod(fd_.get(), mode_for(file_)) != 0) return fail(errno);
  if (::fsync(fd_.get()) != 0) return fail(errno);
  // The close result is checked because a write error can first be reported at close.
  if (fd_.release_and_close() != 0) return fail(errno);
  // After a failed rename temp_ is kept, so the destructor removes the temporary and the target
  // stays as it was.
  if (::rename(temp_.c_str(), file_.c_str()) != 0) return fail(errno);
  temp_.clear();
  // The rename itself reaches the disk with the folder's entry.
  FileDescriptor dir(::open(file_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failed folder sync is not reported: the new content is already in place under the name.
  if (dir.get() >= 0) ::fsync(dir.get());
  return {};
}

Status write_file_atomically(const std::filesystem::path& path, const std::string& text) {
  auto replacement = FileReplacement::begin(path);
  if (!replacement) return make_error(replacement.error());
  if (auto written = replacement->write(text); !written) return written;
  return replacement->commit();
}

#endif

}  // namespace tavu

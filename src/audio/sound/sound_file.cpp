#include "audio/sound/sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace tavu::audio {
namespace {

// A file read through a fixed buffer; seeks inside the buffered window stay in memory.
class BufferedReader {
 public:
  static Result<std::unique_ptr<BufferedReader>> open(const std::string& path) {
    // Without blocking: a FIFO would wait here for a writer. fstat then refuses it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return make_error(std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(fd);
      return make_error("not a regular file");
    }
    return std::unique_ptr<BufferedReader>(new BufferedReader(fd, info.st_size));
  }

  ~BufferedReader() { ::close(fd_); }
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  sf_count_t size() const { return size_; }
  sf_count_t tell() const { return position_; }

  sf_count_t seek(sf_count_t offset, int whence) {
    sf_count_t target = offset;
    if (whence == SEEK_CUR) target += position_;
    if (whence == SEEK_END) target += size_;
    if (target < 0) return -1;
    position_ = target;
    return position_;
  }

  sf_count_t read(void* destination, sf_count_t count) {
    auto* out = static_cast<char*>(destination);
    sf_count_t done = 0;
    while (done < count) {
      if (position_ < buffer_start_ || position_ >= buffer_start_ + buffer_filled_) {
        if (!fill_at(position_)) break;
      }
      const sf_count_t offset = position_ - buffer_start_;
      const sf_count_t chunk = std::min(count - done, buffer_filled_ - offset);
      std::memcpy(out + done, buffer_.data() + offset, static_cast<size_t>(chunk));
      done += chunk;
      position_ += chunk;
    }
    return done;
  }

 private:
  BufferedReader(int fd, sf_count_t size) : fd_(fd), size_(size), buffer_(kFileReadBufferSize) {}

  bool fill_at(sf_count_t start) {
    ssize_t got;
    do {
      got = ::pread(fd_, buffer_.data(), buffer_.size(), start);
    } while (got < 0 && errno == EINTR);
    buffer_start_ = start;
    buffer_filled_ = got > 0 ? got : 0;
    return buffer_filled_ > 0;
  }

  int fd_;
  sf_count_t size_;
  std::vector<char> buffer_;
  sf_count_t buffer_start_ = 0;
  sf_count_t buffer_filled_ = 0;
  sf_count_t position_ = 0;
};

BufferedReader& reader_of(void* user) { return *static_cast<BufferedReader*>(user); }

SF_VIRTUAL_IO make_reader_io() {
  SF_VIRTUAL_IO io{};
  io.get_filelen = [](void* user) { return reader_of(user).size(); };
  io.seek = [](sf_count_t offset, int whence, void* user) { return reader_of(user).seek(offset, whence); };
  io.read = [](void* ptr, sf_count_t count, void* user) { return reader_of(user).read(ptr, count); };
  io.write = [](const void*, sf_count_t, void*) -> sf_count_t { return 0; };
  io.tell = [](void* user) { return reader_of(user).tell(); };
  return io;
}

SF_VIRTUAL_IO reader_io = make_reader_io();

class FileSource : public Source {
 public:
  FileSource(std::unique_ptr<BufferedReader> reader, SNDFILE* file, const SF_INFO& info)
      : reader_(std::move(reader)), file_(file), info_(info) {}
  ~FileSource() override { sf_close(file_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  uint16_t channels() const override { return static_cast<uint16_t>(info_.channels); }
  uint32_t sample_rate() const override { return static_cast<uint32_t>(info_.samplerate); }

  size_t read(std::span<float> out) override {
    const sf_count_t frames = static_cast<sf_count_t>(out.size()) / info_.channels;
    const sf_count_t got = sf_readf_float(file_, out.data(), frames);
    return got > 0 ? static_cast<size_t>(got) * info_.channels : 0;
  }

 private:
  std::unique_ptr<BufferedReader> reader_;
  SNDFILE* file_;
  SF_INFO info_;
};

}  // namespace

Result<std::unique_ptr<Source>> open_sound_file(const std::string& path) {
  auto reader = BufferedReader::open(path);
  if (!reader) return make_error(reader.error());
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&reader_io, SFM_READ, &info, reader->get());
  if (!file) return make_error(sf_strerror(nullptr));
  if (info.channels <= 0 || info.channels > 64 || info.samplerate <= 0) {
    sf_close(file);
    return make_error("unsupported channel count or sample rate");
  }
  return std::unique_ptr<Source>(std::make_unique<FileSource>(std::move(*reader), file, info));
}

}  // namespace tavu::audio

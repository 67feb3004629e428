/*
 * Decodes a sound file into memory through libsndfile's virtual I/O. BufferedReader reads the file
 * with pread into a fixed window and keeps its own position, so most of libsndfile's small reads
 * and seeks stay in memory. reader_io routes libsndfile's callbacks to the reader given as user
 * data. decode_sound_file checks channels and rate, then pulls float frames in chunks until the
 * file ends or the sample cap is reached.
 */
#include "audio/sound/sound_file.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "support/regular_file.h"

namespace tavu::audio {
namespace {

// A file read through a fixed buffer; seeks inside the buffered window stay in memory.
class BufferedReader {
 public:
  // The size is taken once, at open; get_filelen reports that value from then on.
  static Result<std::unique_ptr<BufferedReader>> open(const std::string& path) {
    auto file = open_regular_file(path);
    if (!file) return make_error(file.error());
    const auto size = static_cast<sf_count_t>(file->size);
    return std::unique_ptr<BufferedReader>(new BufferedReader(std::move(file->fd), size));
  }

  sf_count_t size() const { return size_; }
  sf_count_t tell() const { return position_; }

  // A target past the end is allowed: the next read finds nothing and returns 0. Only a negative
  // target fails, returning -1 with the position unchanged.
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
      // Refills only when position_ leaves [buffer_start_, buffer_start_ + buffer_filled_); a seek
      // back 10 bytes inside the window copies from memory again.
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
  BufferedReader(FileDescriptor fd, sf_count_t size) : fd_(std::move(fd)), size_(size), buffer_(kFileReadBufferSize) {}

  // Retries reads interrupted by a signal. A failed read or end of file leaves an empty window,
  // which makes read() return short.
  bool fill_at(sf_count_t start) {
    ssize_t got;
    do {
      got = ::pread(fd_.get(), buffer_.data(), buffer_.size(), start);
    } while (got < 0 && errno == EINTR);
    buffer_start_ = start;
    buffer_filled_ = got > 0 ? got : 0;
    return buffer_filled_ > 0;
  }

  FileDescriptor fd_;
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

// One shared table; each open passes its own reader as user data, so the table holds no per-file
// state.
SF_VIRTUAL_IO reader_io = make_reader_io();

constexpr size_t kDecodeFrames = 4096;

struct SoundFileClose {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFileHandle = std::unique_ptr<SNDFILE, SoundFileClose>;

}  // namespace

Result<DecodedSound> decode_sound_file(const std::string& path) {
  auto reader = BufferedReader::open(path);
  if (!reader) return make_error(reader.error());
  SF_INFO info{};
  SoundFileHandle file(sf_open_virtual(&reader_io, SFM_READ, &info, reader->get()));
  if (!file) return make_error(sf_strerror(nullptr));
  if (info.channels <= 0 || info.channels > kMaxSoundChannels || info.samplerate <= 0 ||
      static_cast<uint32_t>(info.samplerate) > kMaxSoundRate)
    return make_error("unsupported channel count or sample rate");
  DecodedSound sound{static_cast<uint16_t>(info.channels), static_cast<uint32_t>(info.samplerate), {}};
  // Caps whole frames so the sample total stays within kMaxSoundSamples: stereo gets 2,880,000
  // frames, five channels 1,152,000.
  const size_t most_frames = kMaxSoundSamples / sound.channels;
  std::vector<float> chunk(kDecodeFrames * sound.channels);
  for (size_t frames = 0; frames < most_frames;) {
    const auto want = static_cast<sf_count_t>(std::min(kDecodeFrames, most_frames - frames));
    const sf_count_t got = sf_readf_float(file.get(), chunk.data(), want);
    // A read error and end of file both end the loop, keeping what was decoded so far.
    if (got <= 0) break;
    sound.samples.insert(sound.samples.end(), chunk.begin(), chunk.begin() + got * sound.channels);
    frames += static_cast<size_t>(got);
  }
  return sound;
}

}  // namespace tavu::audio

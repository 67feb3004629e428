#pragma once
// The default audio output device, opened once, and the playback queues ("sinks") on its mixer.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "audio/sound/mixer.h"
#include "audio/sound/source.h"
#include "support/result.h"

namespace tavu::audio {

// A playback queue on an output. Dropping it stops its sounds unless it was detached.
class Sink {
 public:
  Sink(std::shared_ptr<SinkQueue> queue, uint16_t channels, uint32_t sample_rate);
  Sink(Sink&& other) noexcept = default;
  Sink& operator=(Sink&&) = delete;
  ~Sink();

  // Queues a sound after the ones already appended; it is converted to the output's format.
  void append(std::unique_ptr<Source> source);
  // Lets the queued sounds play to their end after the sink is dropped.
  void detach();

 private:
  std::shared_ptr<SinkQueue> queue_;
  uint16_t channels_;
  uint32_t sample_rate_;
};

// How long an output stays open with nothing to play: an open stream costs the program and the
// sound server CPU all the time, even when it only plays silence.
inline constexpr std::chrono::milliseconds kOutputIdleClose{5000};

class AudioOutput {
 public:
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Opens the device again when it was closed for being idle or has gone; fails when it cannot.
  Result<Sink> new_sink();
  uint16_t channels() const { return mixer_->channels(); }
  uint32_t sample_rate() const { return mixer_->sample_rate(); }

 private:
  using Clock = std::chrono::steady_clock;
  friend Result<std::shared_ptr<AudioOutput>> open_default_output(std::chrono::milliseconds idle_close);
  explicit AudioOutput(std::chrono::milliseconds idle_close) : idle_close_(idle_close) {}
  // Opens the device for float mixing at this rate and channel count; `exact` lets the audio
  // system convert rather than choose another format. mutex_ held.
  Status open_device(int rate, int channels, bool exact);
  void close_device(std::unique_lock<std::mutex>& lock);  // mutex_ held; released while closing
  void close_when_idle();                                 // the closer thread
  static void mix_callback(void* user, uint8_t* stream, int length);

  // What the mixing thread of one opened device is given; a device being closed mixes nothing.
  struct Stream {
    AudioOutput* output;
    bool active = true;  // under mix_mutex_
  };

  const std::chrono::milliseconds idle_close_;
  std::mutex mutex_;
  std::condition_variable changed_;
  uint32_t device_ = 0;  // 0 while closed
  std::unique_ptr<Stream> stream_;
  bool ending_ = false;
  std::mutex mix_mutex_;                   // a closing device's last buffer and a new device's first one
  std::atomic<Clock::rep> last_sound_{0};  // when the device opened or last mixed a sink
  std::unique_ptr<Mixer> mixer_;           // made once the device's format is known, before it starts
  std::thread closer_;
};

// Opens the system's default output device (its own channel count and rate, 32-bit float mixing)
// and starts mixing; the device is closed after `idle_close` with nothing to play and opened
// again, in the same format, for the next sound. The error is the audio system's text.
Result<std::shared_ptr<AudioOutput>> open_default_output(std::chrono::milliseconds idle_close = kOutputIdleClose);

}  // namespace tavu::audio

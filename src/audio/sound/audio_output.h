#pragma once
// The default audio output device, opened once, and the playback queues ("sinks") on its mixer.

#include <cstdint>
#include <memory>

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

class AudioOutput {
 public:
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Fails when the device has gone.
  Result<Sink> new_sink();
  uint16_t channels() const { return mixer_->channels(); }
  uint32_t sample_rate() const { return mixer_->sample_rate(); }

 private:
  friend Result<std::shared_ptr<AudioOutput>> open_default_output();
  AudioOutput() = default;
  static void mix_callback(void* user, uint8_t* stream, int length);

  uint32_t device_ = 0;
  std::unique_ptr<Mixer> mixer_;  // made once the device's format is known, before it starts
};

// Opens the system's default output device (its own channel count and rate, 32-bit float mixing)
// and starts mixing. The error is the audio system's text.
Result<std::shared_ptr<AudioOutput>> open_default_output();

}  // namespace tavu::audio

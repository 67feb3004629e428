#pragma once
// The output mixer: adds up every playing sink into one interleaved float buffer.
// Sinks are added from any thread; mix() runs on the mixing thread only.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "audio/sound/source.h"

namespace tavu::audio {

// A playback queue: its sounds play one after another, mixed with every other sink.
class SinkQueue {
 public:
  void append(std::unique_ptr<Source> source);
  void stop() { stopped_.store(true); }
  void detach() { detached_.store(true); }
  bool stopped() const { return stopped_.load(); }
  bool detached() const { return detached_.load(); }

  // Mixing thread: adds up to out.size() samples of the current sound into `out`. False once the
  // sink is done (stopped, or detached with nothing left to play).
  bool mix_into(std::span<float> out, std::span<float> scratch);

 private:
  std::mutex mutex_;
  std::deque<std::unique_ptr<Source>> queued_;
  std::unique_ptr<Source> current_;  // mixing thread only
  std::atomic<bool> stopped_{false};
  std::atomic<bool> detached_{false};
};

class Mixer {
 public:
  Mixer(uint16_t channels, uint32_t sample_rate);

  uint16_t channels() const { return channels_; }
  uint32_t sample_rate() const { return sample_rate_; }

  // Any thread: a new empty sink that mix() picks up from its next buffer.
  std::shared_ptr<SinkQueue> add_sink();

  // Mixing thread: writes the sum of every sink into `out` (interleaved, clamped to -1..1).
  // True when a sink took part.
  bool mix(std::span<float> out);

  // Any thread: no sink waits or plays, so the output may close until the next one.
  bool idle();

 private:
  uint16_t channels_;
  uint32_t sample_rate_;
  std::mutex pending_mutex_;
  std::vector<std::shared_ptr<SinkQueue>> pending_;
  bool playing_any_ = false;                         // under pending_mutex_
  std::vector<std::shared_ptr<SinkQueue>> playing_;  // mixing thread only
  std::vector<float> scratch_;                       // mixing thread only
};

}  // namespace tavu::audio

/*
 * Adds sink queues into one interleaved float buffer on the mixing thread. Other threads put new
 * sinks in pending_ under pending_mutex_. Each mix() moves them to playing_, has every sink add
 * its sources through mix_into, drops sinks that report done and clamps the sum.
 */
#include "audio/sound/mixer.h"

#include <algorithm>

namespace tavu::audio {

void SinkQueue::append(std::unique_ptr<Source> source) {
  std::lock_guard lock(mutex_);
  queued_.push_back(std::move(source));
}

bool SinkQueue::mix_into(std::span<float> out, std::span<float> scratch) {
  size_t done = 0;
  // Sources play back to back: when one returns 0, the next queued one continues at the same
  // offset in out.
  while (!stopped() && done < out.size()) {
    if (!current_) {
      std::lock_guard lock(mutex_);
      if (queued_.empty()) break;
      current_ = std::move(queued_.front());
      queued_.pop_front();
    }
    const size_t want = std::min(out.size() - done, scratch.size());
    const size_t got = current_->read(scratch.first(want));
    if (got == 0) {
      current_.reset();
      continue;
    }
    for (size_t i = 0; i < got; ++i) out[done + i] += scratch[i];
    done += got;
  }
  if (stopped()) return false;
  // An undetached sink stays even while empty, since more sounds may still be appended.
  if (current_ || !detached()) return true;
  std::lock_guard lock(mutex_);
  return !queued_.empty();
}

Mixer::Mixer(uint16_t channels, uint32_t sample_rate) : channels_(channels), sample_rate_(sample_rate) {}

std::shared_ptr<SinkQueue> Mixer::add_sink() {
  auto sink = std::make_shared<SinkQueue>();
  std::lock_guard lock(pending_mutex_);
  pending_.push_back(sink);
  return sink;
}

bool Mixer::mix(std::span<float> out) {
  {
    std::lock_guard lock(pending_mutex_);
    for (auto& sink : pending_) playing_.push_back(std::move(sink));
    pending_.clear();
    // Set under the same lock that empties pending_, so idle() never sees a moved sink as neither
    // pending nor playing.
    playing_any_ = !playing_.empty();
  }
  const bool any = !playing_.empty();
  if (scratch_.size() < out.size()) scratch_.resize(out.size());
  std::fill(out.begin(), out.end(), 0.0f);
  std::erase_if(playing_, [&](const std::shared_ptr<SinkQueue>& sink) { return !sink->mix_into(out, scratch_); });
  for (float& sample : out) sample = std::clamp(sample, -1.0f, 1.0f);
  if (any && playing_.empty()) {
    std::lock_guard lock(pending_mutex_);
    playing_any_ = false;
  }
  return any;
}

bool Mixer::idle() {
  std::lock_guard lock(pending_mutex_);
  return pending_.empty() && !playing_any_;
}

}  // namespace tavu::audio

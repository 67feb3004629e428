#pragma once
// Runs the voice gate as start-up does (spawn_voice_gate, register_mute_callback) and waits for
// its callback.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "audio/voice_gate/voice_gate.h"

namespace tavu::audio::testing {

class GateCalls {
 public:
  MuteCallback callback() {
    return [this](bool muted) {
      std::lock_guard lock(mutex_);
      calls_.push_back(muted);
      changed_.notify_all();
    };
  }

  // Waits for the first call (or the first `count`) with a generous limit.
  bool wait_for_call(std::chrono::seconds limit = std::chrono::seconds(20), size_t count = 1) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
  }

  std::vector<bool> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<bool> calls_;
};

}  // namespace tavu::audio::testing

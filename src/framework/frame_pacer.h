#pragma once
// Paces work that only its latest state matters for (page events, icons) to at most one run per
// frame on the GLib main loop. Requests may come from any thread; every request is followed by a
// run (in the next frame at the latest), and requests made before a run share it. The owner keeps
// the latest state and its run takes what is there, so the last value is always the one applied.

#include <glib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <utility>

#include "support/fatal.h"

namespace tavu::framework {

inline constexpr std::chrono::milliseconds kFrameInterval{16};

class FramePacer {
 public:
  explicit FramePacer(std::function<void()> run) : run_(std::move(run)) {}
  // Destroy on the event loop; a run not yet made is dropped.
  ~FramePacer() {
    std::lock_guard lock(mutex_);
    if (source_ != 0) g_source_remove(source_);
  }
  FramePacer(const FramePacer&) = delete;
  FramePacer& operator=(const FramePacer&) = delete;

  void request() {
    std::lock_guard lock(mutex_);
    if (source_ != 0) return;
    const auto wait = last_run_ + kFrameInterval - std::chrono::steady_clock::now();
    if (wait <= std::chrono::steady_clock::duration::zero()) {
      source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &FramePacer::run_cb, this, nullptr);
    } else {
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
      source_ = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms), &FramePacer::run_cb, this, nullptr);
    }
  }

 private:
  static gboolean run_cb(gpointer self) {
    auto* pacer = static_cast<FramePacer*>(self);
    {
      std::lock_guard lock(pacer->mutex_);
      pacer->source_ = 0;
      pacer->last_run_ = std::chrono::steady_clock::now();
    }
    run_guarded_main(pacer->run_);
    return G_SOURCE_REMOVE;
  }

  std::function<void()> run_;
  std::mutex mutex_;
  guint source_ = 0;
  std::chrono::steady_clock::time_point last_run_{};
};

}  // namespace tavu::framework

/*
 * Hands closures from any thread to the GLib main loop, where they run in order. post appends
 * under the mutex and schedules at most one idle source; drain swaps the whole queue out and runs
 * it outside the lock. close, also run by the destructor, removes that source, so no drain reaches
 * a destroyed queue.
 */
#include "framework/gtk/loop_queue.h"

#include "support/fatal.h"

namespace tavu::framework::gtk {

LoopQueue::~LoopQueue() { close(); }

bool LoopQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  queue_.push_back(std::move(work));
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &LoopQueue::drain_cb, this, nullptr);
  return true;
}

void LoopQueue::close() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
  }
  // Destroyed outside the lock: a waiter's guard releases its waiting thread.
}

gboolean LoopQueue::drain_cb(gpointer self) {
  static_cast<LoopQueue*>(self)->drain();
  return G_SOURCE_REMOVE;
}

void LoopQueue::drain() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    batch.swap(queue_);
    // Reset here, so work posted while this batch runs schedules a new source.
    source_ = 0;
  }
  while (!batch.empty()) {
    auto work = std::move(batch.front());
    batch.pop_front();
    run_guarded_main(work);
  }
}

}  // namespace tavu::framework::gtk

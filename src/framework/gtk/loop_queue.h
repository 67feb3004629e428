#pragma once
// Work handed to the GTK main loop from any thread, run in order on the loop.

#include <glib.h>

#include <deque>
#include <functional>
#include <mutex>

namespace tavu::framework::gtk {

class LoopQueue {
 public:
  LoopQueue() = default;
  ~LoopQueue();
  LoopQueue(const LoopQueue&) = delete;
  LoopQueue& operator=(const LoopQueue&) = delete;

  // Queues `work`; false when the queue is closed (the work is dropped).
  bool post(std::function<void()> work);
  // Drops what is queued and refuses more; work that was waited for is released unrun.
  void close();

 private:
  static gboolean drain_cb(gpointer self);
  void drain();

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  guint source_ = 0;
  bool closed_ = false;
};

}  // namespace tavu::framework::gtk

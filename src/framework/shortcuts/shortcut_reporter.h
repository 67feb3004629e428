#pragma once
// Hands shortcut reports to the handler one at a time, in the order they were posted: a press on
// the event loop (the default GLib main context), waiting there until it has run, a release on
// the reporter's own thread. A report is handed on only while its shortcut is registered, and a
// release only after its key's press was.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "framework/app_handle.h"

namespace tavu::framework {

struct ShortcutReport {
  Shortcut shortcut;
  unsigned int key = 0;  // pairs a release with its press
  ShortcutState state = ShortcutState::pressed;
};

class ShortcutReporter : public std::enable_shared_from_this<ShortcutReporter> {
 public:
  ShortcutReporter(AppHandle& app, ShortcutHandler handler) : app_(app), handler_(std::move(handler)) {}

  // Starts the reporter thread; throws std::system_error when it cannot start.
  void start(std::function<bool(const Shortcut&)> is_registered);
  // Any thread; never waits for a report.
  void post(ShortcutReport report);
  // Hands on nothing more; a report being handed on runs to its end.
  void close();

 private:
  void run();
  std::optional<ShortcutReport> next();
  bool deliver(const ShortcutReport& report);
  bool deliver_on_loop(const ShortcutReport& report);

  AppHandle& app_;
  ShortcutHandler handler_;
  std::function<bool(const Shortcut&)> is_registered_;
  // Guards queue_, closed_ and a press's outcome; no other lock is taken under it.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ShortcutReport> queue_;
  bool closed_ = false;
  std::set<unsigned int> pressed_;  // the reporter thread's: keys whose press was reported, not their release
};

}  // namespace tavu::framework

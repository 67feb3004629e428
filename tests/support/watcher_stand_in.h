#pragma once
// A tiny StatusNotifierWatcher on the session bus, run on a thread of its own so that the
// program's blocking calls to it can be answered. It remembers the items that register.

#include <gio/gio.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavu::testing {

class WatcherStandIn {
 public:
  WatcherStandIn();
  ~WatcherStandIn();
  WatcherStandIn(const WatcherStandIn&) = delete;
  WatcherStandIn& operator=(const WatcherStandIn&) = delete;

  // True once the watcher owns its name on the bus.
  bool ready() const;
  std::vector<std::string> registered_items() const;

 private:
  void run();
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer self);

  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  bool ready_ = false;
  std::vector<std::string> items_;
};

}  // namespace tavu::testing

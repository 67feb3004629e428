// A StatusNotifierWatcher on the session bus for the benchmarks. Prints "ready" once it owns its
// name, then "registered MS" (milliseconds since the epoch) when the first tray item registers, and
// answers the item until it is stopped. Meanwhile each line "toggle N" on standard input clicks the
// item's "Mute/Unmute" N times, one call after the other, and prints "toggled N MS" (the time taken).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "support/watcher_stand_in.h"

namespace {

volatile std::sig_atomic_t stopped = 0;

template <class Condition>
void wait_for(Condition condition) {
  while (!stopped && !condition()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

long long epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

constexpr int kToggleMuteItem = 2;  // the menu's second entry

// A call returns once the program's event loop has handled the click.
bool click(GDBusConnection* bus, const std::string& item, int menu_item) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, item.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event",
                                  g_variant_new("(isvu)", menu_item, "clicked", g_variant_new_int32(0), 0u), nullptr,
                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  if (!reply) {
    std::fprintf(stderr, "tray_watcher: click failed: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

void serve_toggles(const std::string& item) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  for (std::string line; !stopped && std::getline(std::cin, line);) {
    std::istringstream words(line);
    std::string command;
    long count = 0;
    if (!(words >> command >> count) || command != "toggle") continue;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count && !stopped; ++i)
      if (!click(bus, item, kToggleMuteItem)) break;
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    say("toggled " + std::to_string(count) + " " + std::to_string(took.count()));
  }
  g_object_unref(bus);
}

}  // namespace

int main() {
  struct sigaction stop {};
  stop.sa_handler = [](int) { stopped = 1; };
  sigaction(SIGTERM, &stop, nullptr);  // no SA_RESTART: a blocked read of standard input ends
  tavu::testing::WatcherStandIn watcher;
  wait_for([&] { return watcher.ready(); });
  say("ready");
  wait_for([&] { return !watcher.registered_items().empty(); });
  if (stopped) return 0;
  say("registered " + std::to_string(epoch_ms()));
  serve_toggles(watcher.registered_items().front());
  wait_for([] { return false; });
  return 0;
}

// A StatusNotifierWatcher on the session bus for bench/startup.sh. Prints "ready" once it owns its
// name, then "registered MS" (milliseconds since the epoch) when the first tray item registers, and
// answers the item until it is stopped.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "integration/tray/watcher_stand_in.h"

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

}  // namespace

int main() {
  std::signal(SIGTERM, [](int) { stopped = 1; });
  tavu::testing::WatcherStandIn watcher;
  wait_for([&] { return watcher.ready(); });
  say("ready");
  wait_for([&] { return !watcher.registered_items().empty(); });
  if (!stopped) say("registered " + std::to_string(epoch_ms()));
  wait_for([] { return false; });
  return 0;
}

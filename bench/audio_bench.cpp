// The audio operations the pages poll: devices every 1 s, the level every 33 ms, the sessions
// every 100 ms. Runs against the PulseAudio server of the environment (PULSE_SERVER), e.g.
//   scripts/test-env start /tmp/env && source /tmp/env/env && build/bench/audio_bench
// with two silent pacat playbacks on the default output while it runs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "audio/audio_controller.h"
#include "support/process.h"
#include "support/test_home.h"

namespace {

using tavu::audio::AudioController;

// Two playbacks of one executable, so the session listing groups them.
class Playbacks {
 public:
  Playbacks() {
    for (auto& player : players_)
      player = std::make_unique<tavu::testing::ChildProcess>(
          std::vector<std::string>{"pacat", "--playback", "--raw", "--format=s16le", "--rate=48000", "--channels=2",
                                   "/dev/zero"},
          logs_.path() / std::to_string(&player - players_));
    tavu::testing::wait_until([] {
      auto sessions = tavu::audio::list_audio_sessions(false);
      return sessions && !sessions->empty();
    });
  }

 private:
  tavu::testing::TempDir logs_;
  std::unique_ptr<tavu::testing::ChildProcess> players_[2];
};

void list_capture_devices(benchmark::State& state) {
  AudioController controller;
  for (auto _ : state) {
    auto devices = controller.list_capture_devices();
    if (!devices) state.SkipWithError(devices.error().c_str());
    benchmark::DoNotOptimize(devices);
  }
}

void get_device_peak(benchmark::State& state) {
  AudioController controller;
  auto device = controller.get_default_capture_device();
  if (!device) {
    state.SkipWithError(device.error().c_str());
    return;
  }
  (void)controller.get_device_peak(device->id);  // the meter opens on the first read
  for (auto _ : state) {
    auto peak = controller.get_device_peak(device->id);
    if (!peak) state.SkipWithError(peak.error().c_str());
    benchmark::DoNotOptimize(peak);
  }
}

void list_audio_sessions(benchmark::State& state) {
  static Playbacks playbacks;
  AudioController controller;
  for (auto _ : state) {
    auto sessions = controller.list_audio_sessions(false);
    if (!sessions || sessions->empty()) state.SkipWithError(sessions ? "no sessions" : sessions.error().c_str());
    benchmark::DoNotOptimize(sessions);
  }
}

// The session listing with this many desktop entries installed (none of them the players'):
// the entries are read once, so the cost of a listing should not grow with their number.
void list_audio_sessions_with_desktop_entries(benchmark::State& state) {
  static Playbacks playbacks;
  static tavu::testing::TempDir share;
  setenv("XDG_DATA_DIRS", share.path().c_str(), 1);
  for (int i = 0; i < state.range(0); ++i) {
    const std::string name = "app" + std::to_string(i);
    tavu::testing::write_file(share.path() / "applications" / (name + ".desktop"),
                              "[Desktop Entry]\nName=" + name + "\nExec=/usr/bin/" + name + " %U\nIcon=" + name + "\n");
  }
  AudioController controller;
  (void)controller.list_audio_sessions(false);  // reads the entries
  for (auto _ : state) {
    auto sessions = controller.list_audio_sessions(false);
    if (!sessions || sessions->empty()) state.SkipWithError(sessions ? "no sessions" : sessions.error().c_str());
    benchmark::DoNotOptimize(sessions);
  }
}

BENCHMARK(list_capture_devices)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(get_device_peak)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(list_audio_sessions)->Unit(benchmark::kMicrosecond)->Repetitions(10)->ReportAggregatesOnly(true);
BENCHMARK(list_audio_sessions_with_desktop_entries)
    ->Arg(10)
    ->Arg(250)
    ->Arg(500)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

// One microphone toggle, three ways against the environment's PulseAudio server (PULSE_SERVER):
// a minimal libpulse program (the anchor: server info, source info, set mute), the audio layer
// (AudioController: default device, mute state, set mute) and a whole pactl process.
//   scripts/test-env start /tmp/env && source /tmp/env/env && build/bench/toggle_bench
// Each toggle flips the default source; the repetitions are interleaved, so noise hits all three.
#include <benchmark/benchmark.h>
#include <pulse/pulseaudio.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "audio/audio_controller.h"

namespace {

// The smallest client that toggles the default source: a plain main loop iterated until each
// reply is in, no threads.
class MinimalPulseClient {
 public:
  MinimalPulseClient() : loop_(pa_mainloop_new()), context_(pa_context_new(pa_mainloop_get_api(loop_), "bench")) {
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
      throw std::runtime_error("connect failed");
    while (true) {
      pa_mainloop_iterate(loop_, 1, nullptr);
      pa_context_state_t state = pa_context_get_state(context_);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) throw std::runtime_error("connect failed");
    }
  }
  ~MinimalPulseClient() {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_mainloop_free(loop_);
  }

  void toggle_default_source() {
    std::string name;
    finish(pa_context_get_server_info(
        context_,
        [](pa_context*, const pa_server_info* info, void* data) {
          *static_cast<std::string*>(data) = info->default_source_name;
        },
        &name));
    int muted = 0;
    finish(pa_context_get_source_info_by_name(
        context_, name.c_str(),
        [](pa_context*, const pa_source_info* info, int eol, void* data) {
          if (!eol) *static_cast<int*>(data) = info->mute;
        },
        &muted));
    finish(pa_context_set_source_mute_by_name(context_, name.c_str(), !muted, nullptr, nullptr));
  }

 private:
  void finish(pa_operation* op) {
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_mainloop_iterate(loop_, 1, nullptr);
    pa_operation_unref(op);
  }

  pa_mainloop* loop_;
  pa_context* context_;
};

void minimal_libpulse_toggle(benchmark::State& state) {
  MinimalPulseClient client;
  for (auto _ : state) client.toggle_default_source();
}

// What the mute controller does for a toggle when no device is selected.
void audio_layer_toggle(benchmark::State& state) {
  tavu::audio::AudioController controller;
  for (auto _ : state) {
    auto device = controller.get_default_capture_device();
    if (!device) return state.SkipWithError(device.error().c_str());
    auto muted = controller.get_device_mute(device->id);
    if (!muted) return state.SkipWithError(muted.error().c_str());
    if (auto set = controller.set_device_mute(device->id, !*muted); !set)
      return state.SkipWithError(set.error().c_str());
  }
}

// The command a user would script: a whole process, started without a shell.
void pactl_process_toggle(benchmark::State& state) {
  char* argv[] = {const_cast<char*>("pactl"), const_cast<char*>("set-source-mute"),
                  const_cast<char*>("@DEFAULT_SOURCE@"), const_cast<char*>("toggle"), nullptr};
  for (auto _ : state) {
    pid_t pid = 0;
    int status = 0;
    if (posix_spawnp(&pid, "pactl", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
        status != 0)
      return state.SkipWithError("pactl failed");
  }
}

BENCHMARK(minimal_libpulse_toggle)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(audio_layer_toggle)->Unit(benchmark::kMillisecond)->MinTime(0.2)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(pactl_process_toggle)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

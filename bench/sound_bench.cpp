// How soon a feedback sound starts: from the call that plays it until the output's mixer hands
// its first samples to the sound server, on an output that is open (the anchor) and on one that
// has closed its stream after a pause and opens it again. Runs against the PulseAudio server of
// the environment (PULSE_SERVER), e.g.
//   scripts/test-env start /tmp/env && source /tmp/env/env && SDL_AUDIODRIVER=pulseaudio build/bench/sound_bench
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "audio/sound/audio_output.h"
#include "support/process.h"
#include "support/test_home.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A short silent sound that notes when the mixer first reads it.
class Probe : public tavu::audio::Source {
 public:
  explicit Probe(std::atomic<Clock::rep>& first_read) : first_read_(first_read) {}
  uint16_t channels() const override { return 1; }
  uint32_t sample_rate() const override { return 48000; }
  size_t read(std::span<float> out) override {
    if (first_read_.load() == 0) first_read_ = Clock::now().time_since_epoch().count();
    const size_t n = std::min(out.size(), remaining_);
    std::fill_n(out.begin(), n, 0.0f);
    remaining_ -= n;
    return n;
  }

 private:
  std::atomic<Clock::rep>& first_read_;
  size_t remaining_ = 480;
};

// Plays one probe and answers the seconds until the mixer read it; negative when it never did.
double seconds_to_first_samples(tavu::audio::AudioOutput& output) {
  std::atomic<Clock::rep> first_read{0};
  const auto start = Clock::now();
  auto sink = output.new_sink();
  if (!sink) return -1;

  sink->append(std::make_unique<Probe>(first_read));
  sink->detach();
  while (first_read.load() == 0) {
    if (Clock::now() - start > 10s) return -1;
    std::this_thread::sleep_for(100us);
  }
  return std::chrono::duration<double>(Clock::time_point(Clock::duration(first_read.load())) - start).count();
}

// A null sink renders in large blocks, late for a new stream, unless a client reads it with a low
// latency, as a sound card is read.
class LowLatencyReader {
 public:
  LowLatencyReader()
      : reader_({"pacat", "--record", "--raw", "--latency-msec=10", "-d", "@DEFAULT_SINK@.monitor", "/dev/null"},
                logs_.path()) {
    std::this_thread::sleep_for(2s);  // until the sink has switched to small blocks
  }

 private:
  tavu::testing::TempDir logs_;
  tavu::testing::ChildProcess reader_;
};

void first_sound(benchmark::State& state, std::chrono::milliseconds idle_close, std::chrono::milliseconds pause) {
  static LowLatencyReader reader;
  auto output = tavu::audio::open_default_output(idle_close);
  if (!output) {
    state.SkipWithError(output.error().c_str());
    return;
  }
  for (auto _ : state) {
    std::this_thread::sleep_for(pause);
    const double seconds = seconds_to_first_samples(**output);
    if (seconds < 0) {
      state.SkipWithError("the mixer never read the sound");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

// The anchor: the stream stays open through the pause.
void first_sound_on_an_open_output(benchmark::State& state) { first_sound(state, 60s, 200ms); }
// The stream closes 50 ms into each 200 ms pause, as it does a few seconds after a sound in use.
void first_sound_after_the_output_closed(benchmark::State& state) { first_sound(state, 50ms, 200ms); }

BENCHMARK(first_sound_on_an_open_output)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(first_sound_after_the_output_closed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

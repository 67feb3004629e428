// How soon a short feedback sound has played: from the call that plays it until the sound
// server has played it out and its stream has gone. Runs against the PulseAudio server of the
// environment (PULSE_SERVER), e.g.
//   scripts/test-env start /tmp/env && source /tmp/env/env && build/bench/sound_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "audio/sound/audio_output.h"
#include "support/process.h"
#include "support/test_home.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Plays a 10 ms sound and answers the seconds until it had played out; negative when it never did.
double seconds_to_played(tavu::audio::AudioOutput& output) {
  static const auto sound =
      std::make_shared<const tavu::audio::DecodedSound>(tavu::audio::make_sine_tone(440.0f, 48000, 10, 0.0f));
  const auto start = Clock::now();
  if (!output.play(sound)) return -1;
  while (output.playing() > 0) {
    if (Clock::now() - start > 10s) return -1;
    std::this_thread::sleep_for(100us);
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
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

void sound_played(benchmark::State& state) {
  static LowLatencyReader reader;
  auto output = tavu::audio::open_default_output();
  if (!output) {
    state.SkipWithError(output.error().c_str());
    return;
  }
  for (auto _ : state) {
    std::this_thread::sleep_for(200ms);
    const double seconds = seconds_to_played(**output);
    if (seconds < 0) {
      state.SkipWithError("the sound never played out");
      return;
    }
    state.SetIterationTime(seconds);
  }
}

BENCHMARK(sound_played)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

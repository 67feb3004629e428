// The sample and error callbacks of the voice gate's capture stream.
#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/voice_gate/capture.h"
#include "audio/voice_gate/voice_gate.h"
#include "support/fatal.h"

namespace tavu::audio {
namespace {

// A busy or poisoned reset lock is seen at a later buffer.
void take_reset_request(GateCounter& counter, Guarded<bool>& reset) {
  auto lock = reset.try_lock();
  if (!lock || !**lock) return;
  counter.silent_frames = 0;
  counter.triggered = false;
  **lock = false;
}

// delay_ms × rate / 1000; a delay too long for the product saturates, so its silence never ends.
uint64_t silence_limit(uint64_t delay_ms, uint32_t rate) {
  uint64_t product = 0;
  if (__builtin_mul_overflow(delay_ms, uint64_t{rate}, &product)) product = std::numeric_limits<uint64_t>::max();
  return product / 1000;
}

template <class T>
T read_cell(Guarded<T>& cell) {
  return *cell.lock_or_fatal();
}

}  // namespace

void on_gate_samples(std::span<const float> samples, GateCounter& counter, const VoiceGateShared& shared) {
  const uint64_t n = samples.size();
  if (n == 0) return;
  take_reset_request(counter, *shared.reset);

  float sum = 0.0f;
  for (const float sample : samples) sum += sample * sample;
  const float threshold = read_cell(*shared.threshold);
  const uint64_t delay_ms = read_cell(*shared.delay_ms);
  const float rms = std::sqrt(sum / static_cast<float>(n));

  if (!(threshold > rms)) {
    counter.silent_frames = 0;
    counter.triggered = false;
    return;
  }
  counter.silent_frames += n / std::max<uint64_t>(counter.channels, 1);  // the limit counts frames
  const uint64_t limit = silence_limit(delay_ms, counter.sample_rate);
  if (counter.silent_frames <= limit) {
    counter.triggered = false;
    return;
  }
  if (counter.triggered) return;
  {
    auto callback = shared.callback->lock_or_fatal();
    if (*callback) (**callback)(true);
  }
  counter.triggered = true;
}

void on_gate_stream_error(const StreamError& error) {
  write_stderr_line("an error occurred on voice gate stream: " + error.description());
}

}  // namespace tavu::audio

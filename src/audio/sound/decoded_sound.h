#pragma once
// A sound held in memory: interleaved 32-bit float frames at its own channel count and rate.

#include <cstdint>
#include <vector>

namespace tavu::audio {

struct DecodedSound {
  uint16_t channels = 1;
  uint32_t sample_rate = 0;
  std::vector<float> samples;
};

// A sine wave of `frequency` Hz, one channel, cut to `duration_ms` and scaled by `amplitude`.
DecodedSound make_sine_tone(float frequency, uint32_t sample_rate, uint32_t duration_ms, float amplitude);

}  // namespace tavu::audio

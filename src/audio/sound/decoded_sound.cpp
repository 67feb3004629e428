/*
 * Builds a mono sine tone held whole in memory as a DecodedSound.
 */
#include "audio/sound/decoded_sound.h"

#include <cmath>
#include <numbers>

namespace tavu::audio {

DecodedSound make_sine_tone(float frequency, uint32_t sample_rate, uint32_t duration_ms, float amplitude) {
  // Widened to 64 bits before the multiply; 48000 Hz for 150 ms gives 48000 × 150 / 1000 = 7200
  // samples.
  DecodedSound tone{1, sample_rate, std::vector<float>(static_cast<uint64_t>(sample_rate) * duration_ms / 1000)};
  for (size_t i = 0; i < tone.samples.size(); ++i) {
    const double phase = 2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sample_rate;
    tone.samples[i] = static_cast<float>(std::sin(phase)) * amplitude;
  }
  return tone;
}

}  // namespace tavu::audio

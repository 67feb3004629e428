#pragma once
// A sound source: interleaved 32-bit float frames at its own channel count and rate.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace tavu::audio {

class Source {
 public:
  virtual ~Source() = default;
  virtual uint16_t channels() const = 0;
  virtual uint32_t sample_rate() const = 0;
  // Fills `out` with whole frames and returns the samples written; 0 only at the end.
  virtual size_t read(std::span<float> out) = 0;
};

// A sine wave of `frequency` Hz, one channel, cut to `duration_ms` and scaled by `amplitude`.
std::unique_ptr<Source> make_sine_tone(float frequency, uint32_t sample_rate, uint32_t duration_ms, float amplitude);

// Adapts `source` to `channels` and `sample_rate` (channel mapping, linear interpolation).
std::unique_ptr<Source> convert_source(std::unique_ptr<Source> source, uint16_t channels, uint32_t sample_rate);

}  // namespace tavu::audio

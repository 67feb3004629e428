/*
 * Builds sine-wave test sounds, writes them to files through libsndfile, and measures what a test
 * captured from playback. Samples are interleaved floats throughout. sine_wave puts the same value
 * on every channel of a frame, and channel_of pulls one channel back out as a mono vector.
 * audible_span, peak and frequency_of take such a mono vector with an inclusive index range, so a
 * check typically runs channel_of, then audible_span, then peak or frequency_of over that span.
 */
#pragma once
// Test sounds: sine waves written as real sound files, and measurements of played samples.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavu::testing {

// The frame count is rate times seconds, truncated, so 44100 Hz for 0.5 s gives 22050 frames and,
// at two channels, 44100 samples.
inline std::vector<float> sine_wave(double frequency, uint32_t rate, uint16_t channels, double seconds,
                                    float amplitude) {
  const auto frames = static_cast<size_t>(rate * seconds);
  std::vector<float> samples(frames * channels);
  for (size_t i = 0; i < frames; ++i) {
    // The phase comes from the frame index over the rate, so frame 0 is always exactly 0 and the
    // wave begins at a rising zero crossing.
    const auto value = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate));
    for (uint16_t c = 0; c < channels; ++c) samples[i * channels + c] = value;
  }
  return samples;
}

// Writes a sound file in `format` (SF_FORMAT_WAV | SF_FORMAT_PCM_16, ...) whatever `path` is called.
inline void write_sound_file(const std::filesystem::path& path, int format, uint32_t rate, uint16_t channels,
                             const std::vector<float>& samples) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) throw std::runtime_error(std::string("sf_open: ") + sf_strerror(nullptr));
  // The frame count is the sample count divided by the channel count, so a trailing partial frame
  // is not written.
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
  sf_close(file);
}

// One channel of interleaved samples.
inline std::vector<float> channel_of(const std::vector<float>& samples, uint16_t channels, uint16_t channel) {
  std::vector<float> out;
  out.reserve(samples.size() / channels);
  // Starts at the channel's offset and steps by the channel count to read only that channel's
  // samples.
  for (size_t i = channel; i < samples.size(); i += channels) out.push_back(samples[i]);
  return out;
}

// Both indices are inclusive, so length counts both ends: first 10 and last 19 give 10.
struct Span {
  size_t first = 0;  // first sample above the noise floor
  size_t last = 0;   // last sample above the noise floor
  size_t length() const { return last - first + 1; }
};

// Returns empty when no sample's magnitude exceeds floor, which includes an empty vector.
// Otherwise the reverse search finds the last audible sample, and rend() - last - 1 turns that
// reverse iterator into a forward index.
inline std::optional<Span> audible_span(const std::vector<float>& mono, float floor = 1e-4f) {
  auto audible = [&](float s) { return std::fabs(s) > floor; };
  auto first = std::find_if(mono.begin(), mono.end(), audible);
  if (first == mono.end()) return std::nullopt;
  auto last = std::find_if(mono.rbegin(), mono.rend(), audible);
  return Span{static_cast<size_t>(first - mono.begin()), static_cast<size_t>(mono.rend() - last - 1)};
}

// Returns the highest magnitude over the inclusive range, stopping at the vector's end. The result
// is 0 when the range is empty or lies past the end.
inline float peak(const std::vector<float>& mono, size_t first, size_t last) {
  float highest = 0.0f;
  for (size_t i = first; i <= last && i < mono.size(); ++i) highest = std::max(highest, std::fabs(mono[i]));
  return highest;
}

// Frequency from the rising zero crossings between `first` and `last`.
inline double frequency_of(const std::vector<float>& mono, size_t first, size_t last, uint32_t rate) {
  std::optional<double> first_crossing;
  double last_crossing = 0.0;
  // Starts at -1 so that n rising crossings count n-1 whole cycles between the first and the last
  // crossing.
  int cycles = -1;
  for (size_t i = first + 1; i <= last && i < mono.size(); ++i) {
    if (mono[i - 1] < 0.0f && mono[i] >= 0.0f) {
      // A rising crossing lies between a negative sample and the next non-negative one. Linear
      // interpolation places it at a fractional index: -0.2 then 0.6 gives (i-1) + 0.25.
      const double at = (i - 1) + mono[i - 1] / (mono[i - 1] - mono[i]);
      if (!first_crossing) first_crossing = at;
      last_crossing = at;
      ++cycles;
    }
  }
  // Fewer than two crossings give 0 instead of dividing by a zero span.
  if (cycles <= 0) return 0.0;
  return cycles * rate / (last_crossing - *first_crossing);
}

}  // namespace tavu::testing

/*
 * Checks the Source tone generator and convert_source, which wraps a source to give another
 * channel count and sample rate. read_all drains a source through a fixed-size buffer until read
 * returns 0. ListSource replays given interleaved samples. Together they let each conversion case
 * be compared with exact expected output, or measured for length, pitch and peak.
 */
#include "audio/sound/source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/sound_samples.h"

namespace tavu::audio {
namespace {

// chunk counts frames, so the buffer holds chunk × channels samples. A read of 0 ends the loop, so
// a source must return 0 only at its end.
std::vector<float> read_all(Source& source, size_t chunk = 333) {
  std::vector<float> all;
  std::vector<float> buffer(chunk * source.channels());
  while (size_t got = source.read(buffer)) all.insert(all.end(), buffer.begin(), buffer.begin() + got);
  return all;
}

// Plays back a fixed list of interleaved samples.
class ListSource : public Source {
 public:
  ListSource(std::vector<float> samples, uint16_t channels, uint32_t rate)
      : samples_(std::move(samples)), channels_(channels), rate_(rate) {}
  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return rate_; }
  size_t read(std::span<float> out) override {
    // Rounds the buffer down to whole frames so a read never splits a frame: 7 floats with 2
    // channels copy at most 6.
    size_t n = std::min(out.size() / channels_ * channels_, samples_.size() - position_);
    std::copy_n(samples_.begin() + position_, n, out.begin());
    position_ += n;
    return n;
  }

 private:
  std::vector<float> samples_;
  uint16_t channels_;
  uint32_t rate_;
  size_t position_ = 0;
};

// The tone is read back in 333-frame chunks, so its samples must continue the sine across chunk
// boundaries; index 7199 is the last sample of 150 ms at 48000 Hz.
TEST(SineTone, IsTheScaledSineCutToItsDuration) {
  for (float frequency : {400.0f, 800.0f}) {
    SCOPED_TRACE(frequency);
    auto tone = make_sine_tone(frequency, 48000, 150, 0.2f);
    EXPECT_EQ(tone->channels(), 1);
    EXPECT_EQ(tone->sample_rate(), 48000u);
    const auto samples = read_all(*tone);
    ASSERT_EQ(samples.size(), 7200u);
    for (size_t i : {0u, 1u, 17u, 7199u}) {
      EXPECT_NEAR(samples[i], 0.2 * std::sin(2 * std::numbers::pi * frequency * i / 48000.0), 1e-6) << i;
    }
    EXPECT_NEAR(testing::peak(samples, 0, samples.size() - 1), 0.2f, 1e-4f);
    EXPECT_NEAR(testing::frequency_of(samples, 0, samples.size() - 1, 48000), frequency, 0.5);
  }
}

// When channels and rate already match, convert_source hands back the same object rather than a
// wrapper, which the pointer equality proves.
TEST(ConvertSource, SameFormatPassesTheSourceThrough) {
  auto tone = make_sine_tone(400.0f, 48000, 10, 1.0f);
  Source* original = tone.get();
  EXPECT_EQ(convert_source(std::move(tone), 1, 48000).get(), original);
}

TEST(ConvertSource, MapsChannels) {
  struct Case {
    std::vector<float> in;
    uint16_t in_channels;
    uint16_t out_channels;
    std::vector<float> out;
  };
  // Worked values: averaging gives (0.2 + 0.4) / 2 = 0.3 and (−1.0 + 0.0) / 2 = −0.5. Going from 3
  // channels to 2 drops the third sample of each frame (0.3 and 0.6), and going from 2 to 3
  // appends a 0.
  const Case cases[] = {
      {{0.1f, -0.2f}, 1, 2, {0.1f, 0.1f, -0.2f, -0.2f}},  // mono to every channel
      {{0.5f}, 1, 4, {0.5f, 0.5f, 0.5f, 0.5f}},
      {{0.2f, 0.4f, -1.0f, 0.0f}, 2, 1, {0.3f, -0.5f}},                        // average
      {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 3, 2, {0.1f, 0.2f, 0.4f, 0.5f}},  // first channels
      {{0.1f, 0.2f}, 2, 3, {0.1f, 0.2f, 0.0f}},                                // missing ones silent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.in_channels << " -> " << c.out_channels);
    // Input and output rates are both 44100, so only the channel mapping is under test here.
    auto converted = convert_source(std::make_unique<ListSource>(c.in, c.in_channels, 44100), c.out_channels, 44100);
    const auto out = read_all(*converted);
    ASSERT_EQ(out.size(), c.out.size());
    for (size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.out[i]) << i;
  }
}

// Half a second of 300 Hz at amplitude 0.5 must come out as to × 0.5 samples within 2 (24000 at
// 48000 Hz), at 300 Hz within 1 Hz and with a peak within 0.01. The cases include downsampling and
// the large 8000 → 44100 step.
TEST(ConvertSource, ResamplesKeepingPitchAndLength) {
  struct Case {
    uint32_t from;
    uint32_t to;
  };
  for (const auto& c : {Case{44100, 48000}, Case{48000, 44100}, Case{22050, 48000}, Case{8000, 44100}}) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    auto samples = testing::sine_wave(300.0, c.from, 1, 0.5, 0.5f);
    auto converted = convert_source(std::make_unique<ListSource>(samples, 1, c.from), 1, c.to);
    const auto out = read_all(*converted);
    EXPECT_NEAR(static_cast<double>(out.size()), c.to * 0.5, 2.0);
    EXPECT_NEAR(testing::frequency_of(out, 0, out.size() - 1, c.to), 300.0, 1.0);
    EXPECT_NEAR(testing::peak(out, 0, out.size() - 1), 0.5f, 0.01f);
  }
}

// Reading one frame at a time must give exactly the same samples as reading 4096 at once, so the
// converter's output cannot depend on how the caller splits its reads.
TEST(ConvertSource, ReadsInAnyChunkSize) {
  auto samples = testing::sine_wave(440.0, 44100, 2, 0.1, 0.3f);
  auto whole = convert_source(std::make_unique<ListSource>(samples, 2, 44100), 2, 48000);
  auto pieces = convert_source(std::make_unique<ListSource>(samples, 2, 44100), 2, 48000);
  EXPECT_EQ(read_all(*whole, 4096), read_all(*pieces, 1));
}

// An empty stereo source, converted to mono at another rate, must end on the first read with
// nothing produced.
TEST(ConvertSource, EmptySourceGivesNothing) {
  auto converted = convert_source(std::make_unique<ListSource>(std::vector<float>{}, 2, 44100), 1, 48000);
  EXPECT_TRUE(read_all(*converted).empty());
}

}  // namespace
}  // namespace tavu::audio

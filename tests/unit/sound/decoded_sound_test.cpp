/*
 * Checks the decoded form of make_sine_tone. It must be a mono buffer of duration × rate samples
 * (150 ms at 48000 Hz gives 7200), with sample i equal to amplitude × sin(2π·f·i / rate), and it
 * must have the expected peak and measured pitch.
 */
#include "audio/sound/decoded_sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "support/sound_samples.h"

namespace tavu::audio {
namespace {

TEST(SineTone, IsTheScaledSineCutToItsDuration) {
  for (float frequency : {400.0f, 800.0f}) {
    SCOPED_TRACE(frequency);
    const auto tone = make_sine_tone(frequency, 48000, 150, 0.2f);
    EXPECT_EQ(tone.channels, 1);
    EXPECT_EQ(tone.sample_rate, 48000u);
    const auto& samples = tone.samples;
    ASSERT_EQ(samples.size(), 7200u);
    for (size_t i : {0u, 1u, 17u, 7199u}) {
      EXPECT_NEAR(samples[i], 0.2 * std::sin(2 * std::numbers::pi * frequency * i / 48000.0), 1e-6) << i;
    }
    EXPECT_NEAR(testing::peak(samples, 0, samples.size() - 1), 0.2f, 1e-4f);
    EXPECT_NEAR(testing::frequency_of(samples, 0, samples.size() - 1, 48000), frequency, 0.5);
  }
}

}  // namespace
}  // namespace tavu::audio

/*
 * Checks Mixer, which sums sounds from sink queues into one interleaved output buffer. A test adds
 * a sink with add_sink and appends Source objects, which the sink plays in order. The test then
 * either detaches the sink, so the mixer drops it once its sounds run out, or keeps the handle and
 * later stops it. The Level source and the mix helper let each case compare exact sample values.
 */
#include "audio/sound/mixer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavu::audio {
namespace {

// A constant level for a number of frames; notes when it is destroyed.
class Level : public Source {
 public:
  // remaining_ counts samples (frames × channels), so read hands out at most that many values and
  // returns 0 after that.
  Level(float value, size_t frames, uint16_t channels, bool* destroyed = nullptr)
      : value_(value), remaining_(frames * channels), channels_(channels), destroyed_(destroyed) {}
  ~Level() override {
    // The optional flag lets a test see when the mixer has destroyed a source it took ownership
    // of.
    if (destroyed_) *destroyed_ = true;
  }
  uint16_t channels() const override { return channels_; }
  uint32_t sample_rate() const override { return 48000; }
  size_t read(std::span<float> out) override {
    const size_t n = std::min(out.size(), remaining_);
    std::fill_n(out.begin(), n, value_);
    remaining_ -= n;
    return n;
  }

 private:
  float value_;
  size_t remaining_;
  uint16_t channels_;
  bool* destroyed_;
};

std::vector<float> mix(Mixer& mixer, size_t frames) {
  // The buffer is pre-filled with 99, so any sample the mixer fails to write shows up in the
  // comparison instead of passing as silence.
  std::vector<float> out(frames * mixer.channels(), 99.0f);
  mixer.mix(out);
  return out;
}

TEST(Mixer, SilenceWithoutSinks) {
  Mixer mixer(2, 48000);
  EXPECT_EQ(mix(mixer, 4), std::vector<float>(8, 0.0f));
}

TEST(Mixer, AddsUpSinksPlayingAtOnce) {
  Mixer mixer(1, 48000);
  auto first = mixer.add_sink();
  first->append(std::make_unique<Level>(0.25f, 3, 1));
  first->detach();
  // The first sink holds 3 frames and this mix takes 2. The next mix's first value, 0.75, is that
  // sink's last frame (0.25) plus the second sink's 0.5.
  EXPECT_EQ(mix(mixer, 2), (std::vector<float>{0.25f, 0.25f}));
  auto second = mixer.add_sink();
  second->append(std::make_unique<Level>(0.5f, 3, 1));
  second->detach();
  EXPECT_EQ(mix(mixer, 4), (std::vector<float>{0.75f, 0.5f, 0.5f, 0.0f}));
}

TEST(Mixer, SinkPlaysItsSoundsOneAfterAnother) {
  Mixer mixer(1, 48000);
  auto sink = mixer.add_sink();
  sink->append(std::make_unique<Level>(0.1f, 2, 1));
  sink->append(std::make_unique<Level>(0.2f, 1, 1));
  sink->detach();
  EXPECT_EQ(mix(mixer, 4), (std::vector<float>{0.1f, 0.1f, 0.2f, 0.0f}));
}

TEST(Mixer, ClampsTheSum) {
  Mixer mixer(1, 48000);
  // Frame 0 sums 0.8 + 0.8 + 0 + 0 = 1.6, clamped to 1.0. Frame 1 sums −0.9 − 0.9 = −1.8, clamped
  // to −1.0, because the 0.8 sounds have ended.
  for (float level : {0.8f, 0.8f}) mixer.add_sink()->append(std::make_unique<Level>(level, 1, 1));
  for (int i = 0; i < 2; ++i) {
    auto sink = mixer.add_sink();
    sink->append(std::make_unique<Level>(0.0f, 1, 1));
    sink->append(std::make_unique<Level>(-0.9f, 1, 1));
  }
  EXPECT_EQ(mix(mixer, 2), (std::vector<float>{1.0f, -1.0f}));
}

TEST(Mixer, DetachedSinkIsDroppedWhenItsSoundEnds) {
  Mixer mixer(1, 48000);
  bool destroyed = false;
  std::weak_ptr<SinkQueue> watched;
  {
    auto sink = mixer.add_sink();
    sink->append(std::make_unique<Level>(0.1f, 2, 1, &destroyed));
    sink->detach();
    watched = sink;
  }
  // After one of two frames, the mixer still holds the detached sink, so the weak pointer has not
  // expired.
  mix(mixer, 1);
  EXPECT_FALSE(watched.expired());
  // This mix runs the sound out. The mixer then destroys the source and releases the sink, whose
  // last reference it held.
  mix(mixer, 4);
  EXPECT_TRUE(destroyed);
  EXPECT_TRUE(watched.expired());
}

TEST(Mixer, AttachedSinkWaitsForMoreUntilStopped) {
  Mixer mixer(1, 48000);
  auto sink = mixer.add_sink();
  sink->append(std::make_unique<Level>(0.1f, 1, 1));
  // Without detach, an emptied sink stays in the mixer and contributes silence, and a sound
  // appended later plays on the next mix.
  EXPECT_EQ(mix(mixer, 2), (std::vector<float>{0.1f, 0.0f}));
  sink->append(std::make_unique<Level>(0.3f, 1, 1));
  EXPECT_EQ(mix(mixer, 2), (std::vector<float>{0.3f, 0.0f}));
  sink->append(std::make_unique<Level>(0.3f, 5, 1));
  // After stop, the queued 5-frame sound never plays, and the mixer gives up its reference, so
  // resetting the test's handle expires the sink.
  sink->stop();
  EXPECT_EQ(mix(mixer, 2), (std::vector<float>{0.0f, 0.0f}));
  std::weak_ptr<SinkQueue> watched = sink;
  sink.reset();
  EXPECT_TRUE(watched.expired());
}

// With 3 frames read 2 at a time, two mix calls are needed to drain the sink, and both return
// true. After that idle() is true and mix returns false.
TEST(Mixer, IsIdleOnlyWithNoSinkWaitingOrPlaying) {
  Mixer mixer(1, 48000);
  EXPECT_TRUE(mixer.idle());
  auto sink = mixer.add_sink();
  sink->append(std::make_unique<Level>(0.1f, 3, 1));
  sink->detach();
  EXPECT_FALSE(mixer.idle());  // waiting for the next buffer
  std::vector<float> out(2);
  EXPECT_TRUE(mixer.mix(out));
  EXPECT_FALSE(mixer.idle());  // one frame left
  EXPECT_TRUE(mixer.mix(out));
  EXPECT_TRUE(mixer.idle());
  EXPECT_FALSE(mixer.mix(out));
}

// With two channels a frame is two samples, so the 2-frame level fills 4 values and the third
// frame stays 0.
TEST(Mixer, InterleavesChannels) {
  Mixer mixer(2, 48000);
  auto sink = mixer.add_sink();
  sink->append(std::make_unique<Level>(0.5f, 2, 2));
  sink->detach();
  EXPECT_EQ(mix(mixer, 3), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}));
}

}  // namespace
}  // namespace tavu::audio

// The voice gate on SDL's disk driver: capture reads a file (then silence), faster than real time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>

#include "audio/voice_gate/capture.h"
#include "integration/voice_gate/gate_capture_common.h"
#include "support/test_home.h"

namespace tavu::audio {
namespace {

// Each test runs with SDL on its disk driver, so capture reads raw samples from a file in the
// fixture's temporary folder instead of a real microphone.
class DiskCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The final argument 1 makes setenv overwrite any value already in the environment, so a
    // driver chosen outside the test does not win.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    // A zero delay stops the disk driver from pacing reads to real time, so the half second of
    // input and the silence after it pass quickly.
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    // The file is named here but written later by write_input, so each test writes it before
    // building a stream or starting the gate.
    setenv("SDL_DISKAUDIOFILEIN", (dir_.path() / "input.raw").c_str(), 1);
  }

  // Writes `seconds` of a loud sine in the capture's own format; silence follows its end.
  void write_input(const InputConfig& config, double seconds) {
    // The count is truncated, e.g. 48000 Hz for 0.5 s gives 24000 frames.
    const auto frames = static_cast<size_t>(config.sample_rate * seconds);
    std::string bytes;
    for (size_t i = 0; i < frames; ++i) {
      // A 440 Hz sine at amplitude 0.5, so its peak never exceeds 0.5; the tests depend on that
      // bound.
      const auto value = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * 440.0 * i / config.sample_rate));
      // Frames are interleaved, with the same native-endian float bytes repeated for every
      // channel.
      for (uint16_t c = 0; c < config.channels; ++c) bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    ::tavu::testing::write_file(dir_.path() / "input.raw", bytes);
  }

  ::tavu::testing::TempDir dir_;
};

TEST_F(DiskCapture, DefaultInputIsFloat) {
  auto device = system_capture_service().default_input_device();
  ASSERT_NE(device, nullptr);
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->sample_format, SampleFormat::f32);
  EXPECT_GT(config->channels, 0);
  EXPECT_GT(config->sample_rate, 0u);
}

// A peak above 0.45 and no higher than 0.5 shows the samples arrived as floats at the file's
// scale; the flag makes the report happen only once.
TEST_F(DiskCapture, StreamDeliversTheInputAsFloat) {
  auto device = system_capture_service().default_input_device();
  ASSERT_NE(device, nullptr);
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok());
  write_input(*config, 0.5);

  testing::GateCalls loud_seen;
  auto report = loud_seen.callback();
  bool reported = false;
  auto stream = device->build_input_stream(
      {config->channels, config->sample_rate},
      [&](std::span<const float> samples) {
        float highest = 0.0f;
        for (float s : samples) highest = std::max(highest, std::fabs(s));
        if (!reported && highest > 0.45f && highest <= 0.5f) {
          reported = true;
          report(true);
        }
      },
      [](const StreamError&) {});
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE((*stream)->play().ok());
  EXPECT_TRUE(loud_seen.wait_for_call());
  stream->reset();  // waits for the capture thread
}

// With a threshold of 0.05 and a 200 ms delay, the loud half second holds the gate back and the
// silence after the file's end makes it fire; exactly one true call is expected.
TEST_F(DiskCapture, GateFiresOnceAfterTheSoundEnds) {
  auto device = system_capture_service().default_input_device();
  ASSERT_NE(device, nullptr);
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok());
  write_input(*config, 0.5);

  testing::GateCalls calls;
  auto sender = spawn_voice_gate();
  register_mute_callback(sender, calls.callback());
  sender.send(SetThreshold{0.05f});
  sender.send(SetDelay{200});
  sender.send(SetEnabled{true});
  ASSERT_TRUE(calls.wait_for_call());
  // The gate is disabled before the calls are compared.
  sender.send(SetEnabled{false});
  EXPECT_EQ(calls.calls(), std::vector<bool>{true});
}

}  // namespace
}  // namespace tavu::audio

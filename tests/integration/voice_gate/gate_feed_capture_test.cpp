// The voice gate's capture on a private sound server: what is played into the null sink "feed"
// comes in on the default microphone "mic_feed".
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "audio/voice_gate/capture.h"
#include "integration/voice_gate/gate_capture_common.h"
#include "support/process.h"
#include "support/pulse_server.h"

namespace tavu::audio {
namespace {

using namespace std::chrono_literals;

class FeedCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, value] : server_.client_env()) setenv(name.c_str(), value.c_str(), 1);
  }

  // Samples that reached "mic_feed" (mono float at 48 kHz) since the recording began.
  size_t loud_samples_heard(const ::tavu::testing::ChildProcess& recorder) const {
    const std::string bytes = recorder.standard_output();
    size_t loud = 0;
    for (size_t at = 0; at + sizeof(float) <= bytes.size(); at += sizeof(float)) {
      float sample;
      std::memcpy(&sample, bytes.data() + at, sizeof sample);
      if (std::fabs(sample) > 0.4f) ++loud;
    }
    return loud;
  }

  bool gate_stream_open() const {
    return server_.pactl({"list", "source-outputs"}).find("Voice gate") != std::string::npos;
  }

  ::tavu::testing::PulseServer server_;
};

TEST_F(FeedCapture, DefaultInputIsFloat) {
  auto device = system_capture_service().default_input_device();
  ASSERT_NE(device, nullptr);
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->sample_format, SampleFormat::f32);
  EXPECT_GT(config->channels, 0);
  EXPECT_GT(config->sample_rate, 0u);
}

TEST_F(FeedCapture, StreamDeliversTheInputAsFloat) {
  auto device = system_capture_service().default_input_device();
  ASSERT_NE(device, nullptr);
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok());
  auto tone = server_.play_tone("feed");  // a sine at half of full scale

  testing::GateCalls loud_seen;
  auto report = loud_seen.callback();
  std::atomic<bool> reported{false};
  auto stream = device->build_input_stream(
      {config->channels, config->sample_rate},
      [&](std::span<const float> samples) {
        float highest = 0.0f;
        for (float s : samples) highest = std::max(highest, std::fabs(s));
        if (!reported && highest > 0.45f && highest <= 0.51f) {
          reported = true;
          report(true);
        }
      },
      [](const StreamError&) {});
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE((*stream)->play().ok());
  EXPECT_TRUE(loud_seen.wait_for_call(60s));
  stream->reset();  // no callback runs after this
}

// While the tone plays the gate stays quiet, however long; once it stops, the gate fires once.
TEST_F(FeedCapture, GateFiresOnceAfterTheSoundEnds) {
  auto tone = server_.play_tone("feed");
  ::tavu::testing::ChildProcess recorder({"parec", "--server=" + server_.address(), "--device=mic_feed", "--raw",
                                          "--format=float32le", "--channels=1", "--rate=48000", "--latency-msec=10"},
                                         server_.log_dir("parec"));
  ASSERT_TRUE(::tavu::testing::wait_until([&] { return loud_samples_heard(recorder) > 0; }, 60s));

  testing::GateCalls calls;
  auto sender = spawn_voice_gate();
  register_mute_callback(sender, calls.callback());
  sender.send(SetThreshold{0.05f});
  sender.send(SetDelay{200});
  sender.send(SetEnabled{true});
  ASSERT_TRUE(::tavu::testing::wait_until([&] { return gate_stream_open(); }, 60s));
  // A second of the tone after the gate's stream is there: five times the delay.
  const size_t heard = loud_samples_heard(recorder);
  ASSERT_TRUE(::tavu::testing::wait_until([&] { return loud_samples_heard(recorder) > heard + 48000; }, 60s));
  EXPECT_TRUE(calls.calls().empty()) << "the gate fired while the microphone heard the tone";

  tone.reset();
  ASSERT_TRUE(calls.wait_for_call(60s));
  sender.send(SetEnabled{false});
  EXPECT_EQ(calls.calls(), std::vector<bool>{true});
}

}  // namespace
}  // namespace tavu::audio

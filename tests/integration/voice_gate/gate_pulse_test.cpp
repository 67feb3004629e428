// The voice gate on the test environment's sound server: its default microphone hears nothing
// (nothing plays into the sink it carries), so a short delay completes a silence period.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/voice_gate/capture.h"
#include "integration/voice_gate/gate_capture_common.h"

namespace tavu::audio {
namespace {

TEST(GateOnSoundServer, SilentMicrophoneFiresTheCallbackOnce) {
  ASSERT_NE(std::getenv("PULSE_SERVER"), nullptr) << "run under scripts/test-env";
  auto device = system_capture_service().default_input_device();
  ASSERT_NE(device, nullptr);
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok()) << config.error();
  EXPECT_EQ(config->sample_format, SampleFormat::f32);

  testing::GateCalls calls;
  auto sender = spawn_voice_gate();
  register_mute_callback(sender, calls.callback());
  sender.send(SetDelay{300});
  sender.send(SetEnabled{true});
  ASSERT_TRUE(calls.wait_for_call());
  sender.send(SetEnabled{false});
  EXPECT_EQ(calls.calls(), std::vector<bool>{true});
}

}  // namespace
}  // namespace tavu::audio

// The voice gate on a real sound server: a private one whose default microphone is silent.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>

#include "audio/voice_gate/capture.h"
#include "integration/voice_gate/gate_capture_common.h"
#include "support/output_capture.h"
#include "support/pulse_server.h"
#include "support/test_environment.h"

namespace tavu::audio {
namespace {

// The silent source gives the gate nothing above its threshold from the start, so after the 300 ms
// delay it fires once; no threshold is sent, so the gate's own default applies.
TEST(GateOnSoundServer, SilentMicrophoneFiresTheCallbackOnce) {
  ::tavu::testing::TestEnvironment env;
  ::tavu::testing::pactl({"set-default-source", "mic_silent"});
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

TEST(GateOnSoundServer, ServerGoneIsReportedAsDeviceNoLongerAvailable) {
  // The environment sits behind a pointer so it can be destroyed in the middle of the test, which
  // stops the sound server under a running stream.
  auto env = std::make_unique<::tavu::testing::TestEnvironment>();
  auto device = system_capture_service().default_input_device();
  ASSERT_NE(device, nullptr);
  auto config = device->default_input_config();
  ASSERT_TRUE(config.ok()) << config.error();

  testing::GateCalls errors;
  auto report = errors.callback();
  std::mutex mutex;
  std::string description;
  auto stream = device->build_input_stream(
      {config->channels, config->sample_rate}, [](std::span<const float>) {},
      [&](const StreamError& error) {
        {
          // The error callback runs on the stream's thread, so the description is written under
          // the mutex.
          std::lock_guard lock(mutex);
          description = error.description();
        }
        report(true);
      });
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE((*stream)->play().ok());
  env.reset();  // stops the sound server
  ASSERT_TRUE(errors.wait_for_call());
  // The stream is destroyed before description is read, so the callback cannot be writing it
  // during the comparison.
  stream->reset();
  EXPECT_EQ(description, "The requested device is no longer available. For example, it has been unplugged.");
}

// The new server knows nothing of the old stream: the gate opens one there once it is up and,
// with its threshold and delay as they were, fires again after the delay.
TEST(GateOnSoundServer, ServerRestartedGateFiresAgainAfterTheDelay) {
  ::tavu::testing::PulseServer server;
  // Exporting the server's client variables makes the capture service in this process connect to
  // this private server.
  for (const auto& [name, value] : server.client_env()) setenv(name.c_str(), value.c_str(), 1);
  server.pactl({"set-default-source", "mic_silent"});
  ::tavu::testing::OutputCapture errors(2);

  testing::GateCalls calls;
  auto sender = spawn_voice_gate();
  register_mute_callback(sender, calls.callback());
  sender.send(SetThreshold{0.2f});
  sender.send(SetDelay{300});
  sender.send(SetEnabled{true});
  ASSERT_TRUE(calls.wait_for_call(std::chrono::seconds(60)));

  server.restart();
  // A restarted server does not keep the old default source, so it is set again before the gate
  // reconnects.
  server.pactl({"set-default-source", "mic_silent"});
  // A count of 2 waits for a second call, made only once the gate has opened a stream on the new
  // server and the delay has passed again.
  EXPECT_TRUE(calls.wait_for_call(std::chrono::seconds(60), 2)) << "the gate never listened again";
  sender.send(SetEnabled{false});
  EXPECT_EQ(calls.calls(), (std::vector<bool>{true, true}));
  // Losing the old server makes the gate's stream fail, and that failure is expected to show up in
  // the captured output.
  EXPECT_NE(errors.text().find("an error occurred on voice gate stream: "), std::string::npos) << errors.text();
}

}  // namespace
}  // namespace tavu::audio

#include "audio/voice_gate/voice_gate.h"

#include <string>
#include <system_error>
#include <thread>

#include "audio/voice_gate/capture.h"
#include "support/fatal.h"

namespace tavu::audio {
namespace {

// Every failure leaves the gate closed without a message; the next SetEnabled(true) tries again.
std::unique_ptr<CaptureStream> open_gate_stream(CaptureService& capture, const VoiceGateShared& shared) {
  auto device = capture.default_input_device();
  if (!device) return nullptr;
  auto config = device->default_input_config();
  if (!config || config->sample_format != SampleFormat::f32) return nullptr;
  auto on_data = [counter = GateCounter{0, config->sample_rate, config->channels, false},
                  shared](std::span<const float> samples) mutable { on_gate_samples(samples, counter, shared); };
  auto stream = device->build_input_stream(StreamConfig{config->channels, config->sample_rate}, std::move(on_data),
                                           &on_gate_stream_error);
  if (!stream) return nullptr;
  (void)(*stream)->play();  // a stream that fails to start stays open and delivers nothing
  return std::move(*stream);
}

struct Worker {
  CaptureService& capture;
  VoiceGateShared shared;
  std::unique_ptr<CaptureStream> stream;

  void operator()(const SetEnabled& command) {
    if (!command.enabled) {
      stream.reset();
    } else if (!stream) {
      stream = open_gate_stream(capture, shared);
    }
  }
  void operator()(const SetThreshold& command) { *shared.threshold->lock_or_fatal() = command.threshold; }
  void operator()(const SetDelay& command) { *shared.delay_ms->lock_or_fatal() = command.delay_ms; }
  void operator()(const ResetTimer&) { *shared.reset->lock_or_fatal() = true; }
  void operator()(SetCallback& command) {
    auto callback = shared.callback->lock_or_fatal();
    *callback = std::move(command.callback);
  }
};

}  // namespace

void voice_gate_worker(VoiceGateReceiver receiver, CaptureService& capture) {
  Worker worker{capture, VoiceGateShared{}, nullptr};
  while (auto command = receiver.recv()) std::visit(worker, *command);
  worker.stream.reset();
}

VoiceGateSender spawn_voice_gate() {
  auto [sender, receiver] = make_channel<VoiceGateCommand>();
  try {
    std::thread([receiver = std::move(receiver)]() mutable {
      run_guarded([&] { voice_gate_worker(std::move(receiver), system_capture_service()); });
    }).detach();
  } catch (const std::system_error& e) {
    fatal(std::string("failed to spawn thread: ") + e.what());
  }
  return std::move(sender);
}

void register_mute_callback(const VoiceGateSender& sender, std::function<void(bool)> callback) {
  (void)sender.send(SetCallback{MuteCallback(std::move(callback))});
}

}  // namespace tavu::audio

#include "audio/voice_gate/voice_gate.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <system_error>
#include <thread>

#include "audio/voice_gate/capture.h"
#include "support/fatal.h"

namespace tavu::audio {
namespace {

using Clock = std::chrono::steady_clock;

// Every failure leaves the gate closed without a message; the next SetEnabled(true) tries again.
std::unique_ptr<CaptureStream> open_gate_stream(CaptureService& capture, const VoiceGateShared& shared,
                                                ErrorCallback on_error) {
  auto device = capture.default_input_device();
  if (!device) return nullptr;
  auto config = device->default_input_config();
  if (!config || config->sample_format != SampleFormat::f32) return nullptr;
  auto on_data = [counter = GateCounter{0, config->sample_rate, config->channels, false},
                  shared](std::span<const float> samples) mutable { on_gate_samples(samples, counter, shared); };
  auto stream = device->build_input_stream(StreamConfig{config->channels, config->sample_rate}, std::move(on_data),
                                           std::move(on_error));
  if (!stream) return nullptr;
  (void)(*stream)->play();  // a stream that fails to start stays open and delivers nothing
  return std::move(*stream);
}

struct Worker {
  CaptureService& capture;
  VoiceGateShared shared;
  std::unique_ptr<CaptureStream> stream;
  std::shared_ptr<std::atomic<bool>> stream_failed;  // set by the open stream's error callback
  std::optional<Clock::time_point> reopen_at;        // after a stream error, while enabled

  void operator()(const SetEnabled& command) {
    if (!command.enabled) {
      stream.reset();
      reopen_at.reset();
    } else if (!stream && !reopen_at) {
      open();
    }
  }
  void operator()(const SetThreshold& command) { *shared.threshold->lock_or_fatal() = command.threshold; }
  void operator()(const SetDelay& command) { *shared.delay_ms->lock_or_fatal() = command.delay_ms; }
  void operator()(const ResetTimer&) { *shared.reset->lock_or_fatal() = true; }
  void operator()(SetCallback& command) {
    auto callback = shared.callback->lock_or_fatal();
    *callback = std::move(command.callback);
  }

  void open() {
    auto failed = std::make_shared<std::atomic<bool>>(false);
    stream = open_gate_stream(capture, shared, [failed](const StreamError& error) {
      on_gate_stream_error(error);
      failed->store(true);
    });
    stream_failed = std::move(failed);
  }

  // A stream that has failed makes way for a new one on the default input, one try a pause.
  void reopen_when_due() {
    const auto now = Clock::now();
    if (stream && stream_failed->load()) {
      stream.reset();
      reopen_at = now + kGateReopenPause;
    }
    if (!reopen_at || now < *reopen_at) return;
    open();
    reopen_at = stream ? std::nullopt : std::optional(now + kGateReopenPause);
  }

  // How long to wait for the next command: until the next try, or the next look at the open
  // stream; none when there is nothing to look after.
  std::optional<std::chrono::milliseconds> wait_limit() const {
    if (reopen_at) return std::chrono::ceil<std::chrono::milliseconds>(std::max(*reopen_at - Clock::now(), {}));
    if (stream) return kGateReopenPause;
    return std::nullopt;
  }
};

}  // namespace

void voice_gate_worker(VoiceGateReceiver receiver, CaptureService& capture) {
  Worker worker{capture, VoiceGateShared{}, nullptr, nullptr, std::nullopt};
  for (;;) {
    std::optional<VoiceGateCommand> command;
    if (const auto limit = worker.wait_limit()) {
      bool closed = false;
      command = receiver.recv_for(*limit, &closed);
      if (closed) break;
    } else if (!(command = receiver.recv())) {
      break;
    }
    if (command) std::visit(worker, *command);
    worker.reopen_when_due();
  }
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

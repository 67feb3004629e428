#pragma once
// The voice gate: a worker that listens to the default input device and reports a completed
// silence period through the registered MuteCallback.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <variant>

#include "support/channel.h"
#include "support/guarded.h"

namespace tavu::audio {

class CaptureService;
class StreamError;

// Takes the wanted mute state; may be moved to and called from another thread.
using MuteCallback = std::function<void(bool)>;

struct SetEnabled {
  bool enabled;
};
struct SetThreshold {
  float threshold;
};
struct SetDelay {
  uint64_t delay_ms;
};
struct ResetTimer {};
struct SetCallback {
  MuteCallback callback;
};

using VoiceGateCommand = std::variant<SetEnabled, SetThreshold, SetDelay, ResetTimer, SetCallback>;
using VoiceGateSender = Sender<VoiceGateCommand>;
using VoiceGateReceiver = Receiver<VoiceGateCommand>;

inline constexpr float kDefaultGateThreshold = 0.05f;
inline constexpr uint64_t kDefaultGateDelayMs = 30000;
// After a stream error the worker opens a new stream on the default input, one try a pause.
inline constexpr std::chrono::milliseconds kGateReopenPause{1000};

// The cells the worker shares with every capture stream's sample callback; each has its own lock.
struct VoiceGateShared {
  std::shared_ptr<Guarded<float>> threshold = std::make_shared<Guarded<float>>(kDefaultGateThreshold);
  std::shared_ptr<Guarded<uint64_t>> delay_ms = std::make_shared<Guarded<uint64_t>>(kDefaultGateDelayMs);
  std::shared_ptr<Guarded<bool>> reset = std::make_shared<Guarded<bool>>(false);
  std::shared_ptr<Guarded<std::optional<MuteCallback>>> callback =
      std::make_shared<Guarded<std::optional<MuteCallback>>>();
};

// The sample callback's own state, fresh with each capture stream.
struct GateCounter {
  uint64_t silent_frames = 0;
  uint32_t sample_rate = 0;
  uint16_t channels = 1;  // samples per frame in each interleaved buffer
  bool triggered = false;
};

// Starts the worker on a detached thread and returns its sender; a thread that cannot be created
// is a fatal stop.
VoiceGateSender spawn_voice_gate();

// The worker's body: handles commands until the channel closes, opening capture on `capture`, and
// a new stream after a stream error while it is enabled.
void voice_gate_worker(VoiceGateReceiver receiver, CaptureService& capture);

// Boxes `callback` and sends it as SetCallback; dropped silently when the worker is gone.
void register_mute_callback(const VoiceGateSender& sender, std::function<void(bool)> callback);

// Data callback of the capture stream: one buffer of interleaved 32-bit float samples.
// Allocates nothing.
void on_gate_samples(std::span<const float> samples, GateCounter& counter, const VoiceGateShared& shared);

// Error callback of the capture stream: one line on standard error.
void on_gate_stream_error(const StreamError& error);

}  // namespace tavu::audio

#pragma once
// The voice gate: a worker that listens to the default input device and reports a completed
// silence period through the registered MuteCallback.

#include <cstdint>
#include <functional>
#include <variant>

#include "support/channel.h"

namespace tavu::audio {

// Takes the wanted mute state; may be moved to and called from another thread.
using MuteCallback = std::function<void(bool)>;

struct SetEnabled { bool enabled; };
struct SetThreshold { float threshold; };
struct SetDelay { uint64_t delay_ms; };
struct ResetTimer {};
struct SetCallback { MuteCallback callback; };

using VoiceGateCommand = std::variant<SetEnabled, SetThreshold, SetDelay, ResetTimer, SetCallback>;
using VoiceGateSender = Sender<VoiceGateCommand>;

// Starts the worker on a detached thread and returns its sender.
VoiceGateSender spawn_voice_gate();
void register_mute_callback(const VoiceGateSender& sender, MuteCallback callback);

}  // namespace tavu::audio

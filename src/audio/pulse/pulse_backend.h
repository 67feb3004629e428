#pragma once
// The PulseAudio backend of the audio facade (also served by PipeWire's pulse server).

#include <memory>
#include <optional>
#include <string>

#include "audio/audio_controller.h"

namespace tavu::audio::pulse {

// server: a PulseAudio server address; none for the client default (PULSE_SERVER, client.conf).
std::shared_ptr<AudioBackend> make_pulse_backend(std::optional<std::string> server = std::nullopt);

}  // namespace tavu::audio::pulse

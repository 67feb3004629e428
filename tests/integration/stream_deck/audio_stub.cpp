// Link stand-in for the audio facade while tavu_audio is not in the build: it forwards to
// the backend it was given.
#include "audio/audio_controller.h"

namespace tavu::audio {

AudioController::AudioController(std::shared_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}
Result<AudioDevice> AudioController::get_default_capture_device() const { return backend_->get_default_capture_device(); }
Result<bool> AudioController::get_device_mute(const std::string& id) const { return backend_->get_device_mute(id); }

}  // namespace tavu::audio

// Link stand-in for tavu_audio until it is in the build: the facade forwards to its backend.
#include "audio/audio_controller.h"

namespace tavu::audio {

// Defines the audio controller for the unit test link: the platform backend lookup returns
// nullptr, and each controller query or mute call passes its arguments unchanged to the held
// backend and returns that backend's result.
std::shared_ptr<AudioBackend> platform_audio_backend() { return nullptr; }
AudioController::AudioController() : backend_(platform_audio_backend()) {}
// Tests hand their own backend in here; the default constructor keeps the nullptr returned above.
AudioController::AudioController(std::shared_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}
Result<std::vector<AudioDevice>> AudioController::list_capture_devices() const { return backend_->list_capture_devices(); }
Result<AudioDevice> AudioController::get_default_capture_device() const { return backend_->get_default_capture_device(); }
Result<bool> AudioController::get_device_mute(const std::string& id) const { return backend_->get_device_mute(id); }
Status AudioController::set_device_mute(const std::string& id, bool muted) const { return backend_->set_device_mute(id, muted); }
Result<float> AudioController::get_device_peak(const std::string& id) const { return backend_->get_device_peak(id); }

}  // namespace tavu::audio

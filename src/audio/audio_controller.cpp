/*
 * AudioController is a thin facade: each of its methods forwards to the shared AudioBackend it
 * holds, and the default constructor gets one from make_platform_audio_backend.
 * AudioBackend::find_capture_device is a base lookup built on list_capture_devices, which a
 * backend may override.
 */
#include "audio/audio_controller.h"

#include <utility>

namespace tavu::audio {

Result<std::optional<AudioDevice>> AudioBackend::find_capture_device(const std::string& id) {
  auto devices = list_capture_devices();
  // A failed listing is passed on as the error, so callers can tell it apart from an absent
  // device.
  if (!devices) return make_error(devices.error());
  for (auto& device : *devices)
    if (device.id == id) return std::optional(std::move(device));
  return std::optional<AudioDevice>();
}

AudioController::AudioController() : AudioController(make_platform_audio_backend()) {}

AudioController::AudioController(std::shared_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}

Result<std::vector<AudioDevice>> AudioController::list_capture_devices() const {
  return backend_->list_capture_devices();
}

Result<AudioDevice> AudioController::get_default_capture_device() const {
  return backend_->get_default_capture_device();
}

Result<std::optional<AudioDevice>> AudioController::find_capture_device(const std::string& id) const {
  return backend_->find_capture_device(id);
}

// The observer runs on a platform thread; with a backend that keeps the base observe_devices it is
// never called.
void AudioController::observe_devices(DeviceObserver observer) const { backend_->observe_devices(std::move(observer)); }

Result<bool> AudioController::get_device_mute(const std::string& id) const { return backend_->get_device_mute(id); }

Status AudioController::set_device_mute(const std::string& id, bool muted) const {
  return backend_->set_device_mute(id, muted);
}

Status AudioController::set_device_volume(const std::string& id, float level) const {
  return backend_->set_device_volume(id, level);
}

Result<float> AudioController::get_device_peak(const std::string& id) const { return backend_->get_device_peak(id); }

Status AudioController::set_app_session_volume(const std::string& session_id, float level) const {
  return backend_->set_app_session_volume(session_id, level);
}

Status AudioController::set_app_session_mute(const std::string& session_id, bool muted) const {
  return backend_->set_app_session_mute(session_id, muted);
}

Result<std::vector<AudioSession>> AudioController::list_audio_sessions(bool capture) const {
  return backend_->list_audio_sessions(capture);
}

Result<std::vector<AudioSession>> list_audio_sessions(bool capture) {
  // A fresh backend per call, so no state is shared with any AudioController.
  return make_platform_audio_backend()->list_audio_sessions(capture);
}

}  // namespace tavu::audio

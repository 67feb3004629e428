// Link stand-in for tavu_audio until it is in the build: the facade forwards to its backend.
#include <nlohmann/json.hpp>

#include "audio/audio_controller.h"

namespace tavu::audio {

// Gives no backend, so a controller made by the default constructor holds a null backend_. The
// second constructor takes a backend from its caller.
std::shared_ptr<AudioBackend> platform_audio_backend() { return nullptr; }
AudioController::AudioController() : backend_(platform_audio_backend()) {}
AudioController::AudioController(std::shared_ptr<AudioBackend> backend) : backend_(std::move(backend)) {}
// Each controller method calls the same-named backend method and returns its Result or Status
// unchanged.
Result<std::vector<AudioDevice>> AudioController::list_capture_devices() const { return backend_->list_capture_devices(); }
Result<AudioDevice> AudioController::get_default_capture_device() const { return backend_->get_default_capture_device(); }
Result<bool> AudioController::get_device_mute(const std::string& id) const { return backend_->get_device_mute(id); }
Status AudioController::set_device_mute(const std::string& id, bool muted) const { return backend_->set_device_mute(id, muted); }
Status AudioController::set_device_volume(const std::string& id, float level) const {
  return backend_->set_device_volume(id, level);
}
Result<float> AudioController::get_device_peak(const std::string& id) const { return backend_->get_device_peak(id); }
Status AudioController::set_app_session_volume(const std::string& id, float level) const {
  return backend_->set_app_session_volume(id, level);
}
Status AudioController::set_app_session_mute(const std::string& id, bool muted) const {
  return backend_->set_app_session_mute(id, muted);
}

namespace {
// ordered_json keeps insertion order, so the dump lists id, name, is_default, volume, is_muted in
// that order.
nlohmann::ordered_json record(const AudioDevice& d) {
  return {{"id", d.id}, {"name", d.name}, {"is_default", d.is_default}, {"volume", d.volume}, {"is_muted", d.is_muted}};
}
// Sessions add peak and have no is_default; the keys keep this order too.
nlohmann::ordered_json record(const AudioSession& s) {
  return {{"id", s.id}, {"name", s.name}, {"volume", s.volume}, {"is_muted", s.is_muted}, {"peak", s.peak}};
}
// Dumps an array of records in vector order; an empty vector gives "[]".
template <class T>
std::string list(const std::vector<T>& items) {
  auto array = nlohmann::ordered_json::array();
  for (const auto& item : items) array.push_back(record(item));
  return array.dump();
}
}  // namespace

// Single items dump as one object; vectors go through list.
std::string to_json(const AudioDevice& device) { return record(device).dump(); }
std::string to_json(const AudioSession& session) { return record(session).dump(); }
std::string to_json(const std::vector<AudioDevice>& devices) { return list(devices); }
std::string to_json(const std::vector<AudioSession>& sessions) { return list(sessions); }

}  // namespace tavu::audio

/*
 * Keeps capture devices in an in-memory list behind one mutex and answers the audio backend
 * interface from it, so tests can script device state and failures. The setup methods store
 * per-device error strings, and the matching operation returns that error before it looks the
 * device up. An operation on an id not in the list returns a fixed not-found error. Mute changes
 * are logged to the shared call log before the lock is taken, and the counters let tests see how
 * often the default device and the peak were queried.
 */
#include "fake_audio_backend.h"

namespace tavu::testing {

void FakeAudioBackend::add_device(const std::string& id, bool muted, float peak) {
  std::lock_guard lock(mutex_);
  devices_.push_back({id, muted, peak});
  // A default is chosen only while none is set, so after set_default(std::nullopt) the next device
  // added becomes the default.
  if (!default_id_) default_id_ = id;
}

void FakeAudioBackend::set_default(std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  default_id_ = std::move(id);
}

void FakeAudioBackend::fail_get_mute(const std::string& id, std::string error) {
  std::lock_guard lock(mutex_);
  get_mute_errors_[id] = std::move(error);
}

void FakeAudioBackend::fail_set_mute(const std::string& id, std::string error) {
  std::lock_guard lock(mutex_);
  set_mute_errors_[id] = std::move(error);
}

void FakeAudioBackend::fail_peak(const std::string& id, std::string error) {
  std::lock_guard lock(mutex_);
  peak_errors_[id] = std::move(error);
}

void FakeAudioBackend::fail_list(std::string error) {
  std::lock_guard lock(mutex_);
  list_error_ = std::move(error);
}

bool FakeAudioBackend::muted(const std::string& id) {
  std::lock_guard lock(mutex_);
  return find(id)->muted;
}

int FakeAudioBackend::default_queries() {
  std::lock_guard lock(mutex_);
  return default_queries_;
}

int FakeAudioBackend::peak_reads() {
  std::lock_guard lock(mutex_);
  return peak_reads_;
}

// Linear search that returns the first match when ids repeat; callers hold mutex_, and the pointer
// must not outlive a later push_back, which can move the elements.
FakeAudioBackend::Device* FakeAudioBackend::find(const std::string& id) {
  for (auto& device : devices_)
    if (device.id == id) return &device;
  return nullptr;
}

Result<std::vector<audio::AudioDevice>> FakeAudioBackend::list_capture_devices() {
  std::lock_guard lock(mutex_);
  if (list_error_) return make_error(*list_error_);
  std::vector<audio::AudioDevice> list;
  for (const auto& device : devices_)
    list.push_back({device.id, device.id, default_id_ == device.id, 1.0f, device.muted});
  return list;
}

Result<audio::AudioDevice> FakeAudioBackend::get_default_capture_device() {
  std::lock_guard lock(mutex_);
  // Counted before the lookup, so failed queries are counted too.
  ++default_queries_;
  // A default id that names no listed device fails the same way as having no default at all.
  Device* device = default_id_ ? find(*default_id_) : nullptr;
  if (!device) return make_error("Element not found. (0x80070490)");
  return audio::AudioDevice{device->id, device->id, true, 1.0f, device->muted};
}

Result<bool> FakeAudioBackend::get_device_mute(const std::string& id) {
  std::lock_guard lock(mutex_);
  if (auto error = get_mute_errors_.find(id); error != get_mute_errors_.end()) return make_error(error->second);
  Device* device = find(id);
  if (!device) return make_error("Element not found. (0x80070490)");
  return device->muted;
}

Status FakeAudioBackend::set_device_mute(const std::string& id, bool muted) {
  // Logged before it takes effect and outside the lock: a log observer can hold the call in
  // flight, as a slow sound server does, while other calls reach the device first.
  log_->add("audio set_mute " + id + " " + (muted ? "true" : "false"));
  std::lock_guard lock(mutex_);
  // An injected error wins even for unknown ids, and the log entry above is already written, so
  // failed sets still appear in the call log.
  if (auto error = set_mute_errors_.find(id); error != set_mute_errors_.end()) return make_error(error->second);
  Device* device = find(id);
  if (!device) return make_error("Element not found. (0x80070490)");
  device->muted = muted;
  return {};
}

Status FakeAudioBackend::set_device_volume(const std::string&, float) { return {}; }

Result<float> FakeAudioBackend::get_device_peak(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Counted even when the read then fails.
  ++peak_reads_;
  if (auto error = peak_errors_.find(id); error != peak_errors_.end()) return make_error(error->second);
  Device* device = find(id);
  if (!device) return make_error("Element not found. (0x80070490)");
  return device->peak;
}

Result<std::vector<audio::AudioSession>> FakeAudioBackend::list_audio_sessions(bool) {
  return std::vector<audio::AudioSession>{};
}
Status FakeAudioBackend::set_app_session_volume(const std::string&, float) { return {}; }
Status FakeAudioBackend::set_app_session_mute(const std::string&, bool) { return {}; }

}  // namespace tavu::testing

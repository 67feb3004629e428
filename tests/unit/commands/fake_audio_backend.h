/*
 * Implements the audio backend over public fields that a test fills in before the code runs and
 * reads afterwards. Every override first takes the one mutex. Then, whenever fail_with holds text,
 * the override returns that text as its error. Device calls otherwise look up the id in devices
 * and fail with a fixed not-found text when it is absent. Session changes touch only
 * render_sessions, and an id that matches no session is accepted without change.
 */
#pragma once
// An audio backend of plain data: capture devices, sessions and a failure switch.

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_controller.h"

namespace tavu::testing {

class FakeAudioBackend : public audio::AudioBackend {
 public:
  Result<std::vector<audio::AudioDevice>> list_capture_devices() override {
    std::lock_guard lock(mutex_);
    if (fail_with) return make_error(*fail_with);
    return devices;
  }
  // Returns a copy flagged as default; the stored entry's own flag is left unchanged. A default_id
  // that matches no device gives the not-found error.
  Result<audio::AudioDevice> get_default_capture_device() override {
    std::lock_guard lock(mutex_);
    if (fail_with) return make_error(*fail_with);
    auto* device = find(default_id);
    if (!device) return make_error("Element not found. (0x80070490)");
    audio::AudioDevice copy = *device;
    copy.is_default = true;
    return copy;
  }
  Result<bool> get_device_mute(const std::string& id) override {
    std::lock_guard lock(mutex_);
    auto* device = find(id);
    if (fail_with || !device) return make_error(fail_with.value_or(kNotFound));
    return device->is_muted;
  }
  Status set_device_mute(const std::string& id, bool muted) override {
    std::lock_guard lock(mutex_);
    auto* device = find(id);
    if (fail_with || !device) return make_error(fail_with.value_or(kNotFound));
    device->is_muted = muted;
    return {};
  }
  Status set_device_volume(const std::string& id, float level) override {
    std::lock_guard lock(mutex_);
    auto* device = find(id);
    if (fail_with || !device) return make_error(fail_with.value_or(kNotFound));
    device->volume = level;
    return {};
  }
  // One peak value serves every device. The id is only checked to exist.
  Result<float> get_device_peak(const std::string& id) override {
    std::lock_guard lock(mutex_);
    if (fail_with || !find(id)) return make_error(fail_with.value_or(kNotFound));
    return peak;
  }
  // Returns a copy of the chosen list, so callers cannot change the stored sessions.
  Result<std::vector<audio::AudioSession>> list_audio_sessions(bool capture) override {
    std::lock_guard lock(mutex_);
    if (fail_with) return make_error(*fail_with);
    return capture ? capture_sessions : render_sessions;
  }
  Status set_app_session_volume(const std::string& session_id, float level) override {
    std::lock_guard lock(mutex_);
    if (fail_with) return make_error(*fail_with);
    for (auto& s : render_sessions)
      if (s.id == session_id) s.volume = level;
    return {};
  }
  Status set_app_session_mute(const std::string& session_id, bool muted) override {
    std::lock_guard lock(mutex_);
    if (fail_with) return make_error(*fail_with);
    for (auto& s : render_sessions)
      if (s.id == session_id) s.is_muted = muted;
    return {};
  }

  // Test side; set before the code under test runs, or read afterwards.
  std::vector<audio::AudioDevice> devices;
  // Names the device get_default_capture_device reports.
  std::string default_id;
  std::vector<audio::AudioSession> render_sessions;
  std::vector<audio::AudioSession> capture_sessions;
  // Returned by get_device_peak for any listed device.
  float peak = 0.25f;
  // When set, every call fails with this text, whatever its arguments.
  std::optional<std::string> fail_with;

  // For ids present in devices only. Returns a copy taken under the lock.
  audio::AudioDevice device(const std::string& id) {
    std::lock_guard lock(mutex_);
    return *find(id);
  }

 private:
  static constexpr const char* kNotFound = "Element not found. (0x80070490)";
  // Returns a pointer into devices, which stays valid only while devices is not resized. Every
  // caller holds mutex_ while using it.
  audio::AudioDevice* find(const std::string& id) {
    auto it = std::find_if(devices.begin(), devices.end(), [&](const auto& d) { return d.id == id; });
    return it == devices.end() ? nullptr : &*it;
  }
  std::mutex mutex_;
};

}  // namespace tavu::testing

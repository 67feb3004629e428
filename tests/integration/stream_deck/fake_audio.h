/*
 * Holds per-device mute states and a default capture device id that a test sets at any time, and
 * serves them through the audio backend interface under one mutex. Only reading the default
 * capture device and reading a device's mute state are implemented. Every other backend call
 * returns a "not used" error.
 */
#pragma once
// An audio backend whose devices' mute states the test sets; a state of none fails to read.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "audio/audio_controller.h"

namespace tavu::testing {

class FakeAudio : public audio::AudioBackend {
 public:
  void set_device(const std::string& id, std::optional<bool> muted) {
    std::lock_guard lock(mutex_);
    devices_[id] = muted;
  }
  void set_default(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    default_id_ = std::move(id);
  }

  Result<std::vector<audio::AudioDevice>> list_capture_devices() override { return make_error("not used"); }
  Result<audio::AudioDevice> get_default_capture_device() override {
    std::lock_guard lock(mutex_);
    // `operator[]` adds an empty entry for an unknown id, and that entry reads as unreadable. So a
    // missing default, an unknown device and a device set to none all fail here.
    if (!default_id_ || !devices_[*default_id_]) return make_error("Element not found. (0x80070490)");
    // The name, flag and level are fixed. Only the id and the mute state come from what the test
    // set.
    return audio::AudioDevice{*default_id_, "Default mic", true, 1.0f, *devices_[*default_id_]};
  }
  Result<bool> get_device_mute(const std::string& id) override {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(id);
    // `find` is used instead of `operator[]`, so reading an unknown id adds no entry to the map.
    if (found == devices_.end() || !found->second) return make_error("No such entity (0x00000005)");
    return *found->second;
  }
  Status set_device_mute(const std::string&, bool) override { return make_error("not used"); }
  Status set_device_volume(const std::string&, float) override { return make_error("not used"); }
  Result<float> get_device_peak(const std::string&) override { return make_error("not used"); }
  Result<std::vector<audio::AudioSession>> list_audio_sessions(bool) override { return make_error("not used"); }
  Status set_app_session_volume(const std::string&, float) override { return make_error("not used"); }
  Status set_app_session_mute(const std::string&, bool) override { return make_error("not used"); }

 private:
  // Guards both `devices_` and `default_id_`, so setters and backend calls may run on different
  // threads.
  std::mutex mutex_;
  std::map<std::string, std::optional<bool>> devices_;
  std::optional<std::string> default_id_;
};

}  // namespace tavu::testing

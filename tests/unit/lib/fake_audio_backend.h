#pragma once
// An audio backend of capture devices held in memory, for failure injection: each operation
// can be made to fail per device; every mute change is written to the shared call log just
// before it takes effect.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_controller.h"
#include "support/fake_app_handle.h"

namespace tavu::testing {

class FakeAudioBackend : public audio::AudioBackend {
 public:
  explicit FakeAudioBackend(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}

  // Devices in list order; the first one added is the default unless set otherwise.
  void add_device(const std::string& id, bool muted, float peak = 0.0f);
  void set_default(std::optional<std::string> id);
  void fail_get_mute(const std::string& id, std::string error);
  void fail_set_mute(const std::string& id, std::string error);
  void fail_peak(const std::string& id, std::string error);
  void fail_list(std::string error);

  bool muted(const std::string& id);
  int default_queries();
  int peak_reads();

  Result<std::vector<audio::AudioDevice>> list_capture_devices() override;
  Result<audio::AudioDevice> get_default_capture_device() override;
  Result<bool> get_device_mute(const std::string& id) override;
  Status set_device_mute(const std::string& id, bool muted) override;
  Status set_device_volume(const std::string& id, float level) override;
  Result<float> get_device_peak(const std::string& id) override;
  Result<std::vector<audio::AudioSession>> list_audio_sessions(bool capture) override;
  Status set_app_session_volume(const std::string& session_id, float level) override;
  Status set_app_session_mute(const std::string& session_id, bool muted) override;

 private:
  struct Device {
    std::string id;
    bool muted = false;
    float peak = 0.0f;
  };
  Device* find(const std::string& id);

  std::mutex mutex_;
  std::shared_ptr<CallLog> log_;
  std::vector<Device> devices_;
  std::optional<std::string> default_id_;
  std::map<std::string, std::string> get_mute_errors_, set_mute_errors_, peak_errors_;
  std::optional<std::string> list_error_;
  int default_queries_ = 0;
  int peak_reads_ = 0;
};

}  // namespace tavu::testing

#pragma once
// An audio backend of capture devices and application sessions held in memory. Each operation
// can be made to fail (per device, or all of them at once) or to answer late; every mute change
// is written to the call log, when one is given, just before it takes effect.

#include <chrono>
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
  explicit FakeAudioBackend(std::shared_ptr<CallLog> log = nullptr) : log_(std::move(log)) {}

  // Devices in list order; the first one added is the default unless set otherwise.
  void add_device(audio::AudioDevice device, float peak = 0.0f);
  // A device named after its id at full volume.
  void add_device(const std::string& id, bool muted, float peak = 0.0f);
  void set_default(std::optional<std::string> id);
  void set_muted(const std::string& id, bool muted);
  void set_peak(const std::string& id, float peak);
  void set_sessions(bool capture, std::vector<audio::AudioSession> sessions);

  // Failures: an empty error text takes a failure back.
  void fail_get_mute(const std::string& id, std::string error);
  void fail_set_mute(const std::string& id, std::string error);
  void fail_peak(const std::string& id, std::string error);
  void fail_list(std::string error);
  void fail_everything(std::string error);
  // Every operation waits this long before it answers.
  void answer_after(std::chrono::milliseconds delay);

  bool muted(const std::string& id);
  audio::AudioDevice device(const std::string& id);
  // The devices as the listing gives them when nothing fails.
  std::vector<audio::AudioDevice> devices();
  std::vector<audio::AudioSession> sessions(bool capture);
  int default_queries();
  int peak_reads();

  Result<std::vector<audio::AudioDevice>> list_capture_devices() override;
  Result<audio::AudioDevice> get_default_capture_device() override;
  // Reads the device like get_device_mute: its failures are get_mute's.
  Result<std::optional<audio::AudioDevice>> find_capture_device(const std::string& id) override;
  Result<bool> get_device_mute(const std::string& id) override;
  Status set_device_mute(const std::string& id, bool muted) override;
  Status set_device_volume(const std::string& id, float level) override;
  Result<float> get_device_peak(const std::string& id) override;
  Result<std::vector<audio::AudioSession>> list_audio_sessions(bool capture) override;
  Status set_app_session_volume(const std::string& session_id, float level) override;
  Status set_app_session_mute(const std::string& session_id, bool muted) override;

 private:
  struct Device {
    audio::AudioDevice info;
    float peak = 0.0f;
  };
  using Errors = std::map<std::string, std::string>;

  std::unique_lock<std::mutex> answer();
  std::optional<std::string> failure(const Errors& errors, const std::string& id) const;
  Device* find(const std::string& id);
  std::vector<audio::AudioDevice> listing() const;
  audio::AudioSession* find_session(const std::string& session_id);

  std::mutex mutex_;
  std::shared_ptr<CallLog> log_;
  std::vector<Device> devices_;
  std::optional<std::string> default_id_;
  std::vector<audio::AudioSession> render_sessions_, capture_sessions_;
  Errors get_mute_errors_, set_mute_errors_, peak_errors_;
  std::optional<std::string> list_error_, every_error_;
  std::chrono::milliseconds delay_{0};
  int default_queries_ = 0;
  int peak_reads_ = 0;
};

}  // namespace tavu::testing

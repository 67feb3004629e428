#pragma once
// The platform-neutral audio facade: capture endpoints and per-application sessions.
// The platform backend (PulseAudio on Linux, Core Audio on Windows) sits behind AudioBackend.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/result.h"

namespace tavu::audio {

struct AudioDevice {
  std::string id;
  std::string name;
  bool is_default = false;
  float volume = 0.0f;
  bool is_muted = false;
};

struct AudioSession {
  std::string id;    // "render:" or "capture:" + executable file name
  std::string name;  // executable file name
  float volume = 0.0f;
  bool is_muted = false;
  std::optional<std::string> icon_path;
  std::optional<std::string> icon_base64;  // "data:image/png;base64,..."
  float peak = 0.0f;
};

// A change of the capture devices that the platform reports, whoever made it.
struct DeviceChange {
  enum class Kind { mute_changed, added, removed, default_changed };
  Kind kind = Kind::mute_changed;
  std::string id;      // the device; empty for default_changed
  bool muted = false;  // its new state, for mute_changed and added
};
// Called on a platform thread: it keeps what it needs and hands the work to its owner.
using DeviceObserver = std::function<void(const DeviceChange&)>;

// What a platform offers; every operation may fail with an error text.
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  virtual Result<std::vector<AudioDevice>> list_capture_devices() = 0;
  virtual Result<AudioDevice> get_default_capture_device() = 0;
  // The active capture device with this id; none when there is none (an unplugged device).
  virtual Result<std::optional<AudioDevice>> find_capture_device(const std::string& id);
  // Reports every later change of the capture devices to `observer` (none stops the reports).
  // A platform that cannot tell of changes reports nothing.
  virtual void observe_devices(DeviceObserver observer) { (void)observer; }
  virtual Result<bool> get_device_mute(const std::string& id) = 0;
  virtual Status set_device_mute(const std::string& id, bool muted) = 0;
  virtual Status set_device_volume(const std::string& id, float level) = 0;
  virtual Result<float> get_device_peak(const std::string& id) = 0;
  virtual Result<std::vector<AudioSession>> list_audio_sessions(bool capture) = 0;
  virtual Status set_app_session_volume(const std::string& session_id, float level) = 0;
  virtual Status set_app_session_mute(const std::string& session_id, bool muted) = 0;
};

// A new backend of this platform.
std::shared_ptr<AudioBackend> make_platform_audio_backend();

class AudioController {
 public:
  AudioController();  // a platform backend of its own
  explicit AudioController(std::shared_ptr<AudioBackend> backend);

  Result<std::vector<AudioDevice>> list_capture_devices() const;
  Result<AudioDevice> get_default_capture_device() const;
  Result<std::optional<AudioDevice>> find_capture_device(const std::string& id) const;
  void observe_devices(DeviceObserver observer) const;
  Result<bool> get_device_mute(const std::string& id) const;
  Status set_device_mute(const std::string& id, bool muted) const;
  Status set_device_volume(const std::string& id, float level) const;
  Result<float> get_device_peak(const std::string& id) const;
  Status set_app_session_volume(const std::string& session_id, float level) const;
  Status set_app_session_mute(const std::string& session_id, bool muted) const;
  // The sessions of this controller's backend (the free list_audio_sessions makes a backend per call).
  Result<std::vector<AudioSession>> list_audio_sessions(bool capture) const;

 private:
  std::shared_ptr<AudioBackend> backend_;
};

// Free session operations; each call reaches the platform through a backend made for it.
Result<std::vector<AudioSession>> list_audio_sessions(bool capture);

struct ProcessNameAndPath {
  std::string name;                 // executable file name, "Unknown" when the process cannot be queried
  std::optional<std::string> path;  // full executable path
};
ProcessNameAndPath process_name_and_path(uint32_t process_id);
std::optional<std::string> app_icon_data_url(const std::string& executable_path);

// JSON of the records, keys in record order, floats by the shared formatter (null if not finite).
std::string to_json(const AudioDevice& device);
std::string to_json(const AudioSession& session);
std::string to_json(const std::vector<AudioDevice>& devices);
std::string to_json(const std::vector<AudioSession>& sessions);

}  // namespace tavu::audio

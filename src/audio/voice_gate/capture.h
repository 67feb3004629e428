#pragma once
// The capture stream service the voice gate listens through: the default input device, its
// default configuration, and streams that deliver interleaved 32-bit float buffers on the
// service's own thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "support/result.h"

namespace tavu::audio {

enum class SampleFormat { i16, u16, f32, other };

struct InputConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  SampleFormat sample_format = SampleFormat::other;
};

struct StreamConfig {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
};

class StreamError {
 public:
  static StreamError device_not_available() { return StreamError(""); }
  static StreamError backend_specific(std::string description) { return StreamError(std::move(description), true); }

  std::string description() const {
    if (!backend_) return "The requested device is no longer available. For example, it has been unplugged.";
    return "A backend-specific error has occurred: " + backend_description_;
  }

 private:
  explicit StreamError(std::string description, bool backend = false)
      : backend_(backend), backend_description_(std::move(description)) {}
  bool backend_;
  std::string backend_description_;
};

using DataCallback = std::function<void(std::span<const float>)>;
using ErrorCallback = std::function<void(const StreamError&)>;

// An open stream; dropping it stops capture and waits until its callbacks have ended.
class CaptureStream {
 public:
  virtual ~CaptureStream() = default;
  virtual Status play() = 0;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual Result<InputConfig> default_input_config() = 0;
  // A stream of 32-bit float samples with the service's default buffer size, not yet playing.
  virtual Result<std::unique_ptr<CaptureStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                                    ErrorCallback on_error) = 0;
};

class CaptureService {
 public:
  virtual ~CaptureService() = default;
  // The system's default capture device; none when there is no input device.
  virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

// The platform's capture service (the sound server's record streams), shared by every caller.
CaptureService& system_capture_service();

}  // namespace tavu::audio

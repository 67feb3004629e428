// Capture through SDL audio. On Linux the sound server converts for its clients and hands them
// 32-bit float whatever the source's native format (SDL reports the native one), so float is the
// default input format here.
#include <SDL.h>

#include <atomic>

#include "audio/sound/sdl_audio.h"
#include "audio/voice_gate/capture.h"
#include "support/fatal.h"

namespace tavu::audio {
namespace {

// Drivers that cannot describe their default device get a common layout.
constexpr int kFallbackRate = 48000;
constexpr int kFallbackChannels = 2;

class SdlCaptureStream : public CaptureStream {
 public:
  SdlCaptureStream(DataCallback on_data, ErrorCallback on_error)
      : on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}
  ~SdlCaptureStream() override {
    if (device_ != 0) SDL_CloseAudioDevice(device_);
  }
  SdlCaptureStream(const SdlCaptureStream&) = delete;
  SdlCaptureStream& operator=(const SdlCaptureStream&) = delete;

  Status open(const StreamConfig& config) {
    SDL_AudioSpec wanted{};
    wanted.freq = static_cast<int>(config.sample_rate);
    wanted.format = AUDIO_F32SYS;
    wanted.channels = static_cast<Uint8>(config.channels);
    wanted.callback = &SdlCaptureStream::on_buffer;
    wanted.userdata = this;
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 1, &wanted, &obtained, 0);
    if (device == 0) return make_error(SDL_GetError());
    device_ = device;
    return {};
  }

  Status play() override {
    SDL_PauseAudioDevice(device_, 0);
    return {};
  }

 private:
  // SDL keeps calling a capture callback with silence after its device is lost: that is the
  // device-gone error, reported once, and no more data.
  static void on_buffer(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SdlCaptureStream*>(user);
    if (self->ended_) return;
    if (SDL_GetAudioDeviceStatus(self->device_) == SDL_AUDIO_STOPPED) {
      self->ended_ = true;
      self->on_error_(StreamError::device_not_available());
      return;
    }
    try {
      self->on_data_(
          std::span<const float>(reinterpret_cast<const float*>(stream), static_cast<size_t>(length) / sizeof(float)));
    } catch (const std::exception& e) {
      // A fatal stop ends this capture: nothing more is delivered.
      self->ended_ = true;
      write_stderr_line(e.what());
    }
  }

  DataCallback on_data_;
  ErrorCallback on_error_;
  SDL_AudioDeviceID device_ = 0;
  bool ended_ = false;  // capture thread only
};

class SdlInputDevice : public InputDevice {
 public:
  explicit SdlInputDevice(const SDL_AudioSpec& spec) : spec_(spec) {}

  Result<InputConfig> default_input_config() override {
    if (spec_.channels == 0 || spec_.freq <= 0) return make_error("no default input configuration");
    return InputConfig{spec_.channels, static_cast<uint32_t>(spec_.freq), SampleFormat::f32};
  }

  Result<std::unique_ptr<CaptureStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                            ErrorCallback on_error) override {
    auto stream = std::make_unique<SdlCaptureStream>(std::move(on_data), std::move(on_error));
    if (Status opened = stream->open(config); !opened) return make_error(opened.error());
    return std::unique_ptr<CaptureStream>(std::move(stream));
  }

 private:
  SDL_AudioSpec spec_;
};

class SdlCaptureService : public CaptureService {
 public:
  std::unique_ptr<InputDevice> default_input_device() override {
    if (!ensure_sdl_audio()) return nullptr;
    SDL_AudioSpec spec{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 1) == 0) {
      SDL_free(name);
      return std::make_unique<SdlInputDevice>(spec);
    }
    if (SDL_GetNumAudioDevices(1) <= 0) return nullptr;
    spec = SDL_AudioSpec{};
    spec.freq = kFallbackRate;
    spec.channels = kFallbackChannels;
    return std::make_unique<SdlInputDevice>(spec);
  }
};

}  // namespace

CaptureService& system_capture_service() {
  static SdlCaptureService service;
  return service;
}

}  // namespace tavu::audio

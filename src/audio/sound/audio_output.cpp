#include "audio/sound/audio_output.h"

#include <span>

#include "audio/sound/sdl_audio.h"

namespace tavu::audio {
namespace {

constexpr int kFallbackRate = 48000;
constexpr int kFallbackChannels = 2;
constexpr Uint16 kBufferFrames = 1024;

// The default device's own rate and channel count; drivers that cannot tell get a common layout.
SDL_AudioSpec default_output_spec() {
  SDL_AudioSpec spec{};
  char* name = nullptr;
  if (SDL_GetDefaultAudioInfo(&name, &spec, 0) != 0 || spec.freq <= 0 || spec.channels == 0) {
    spec.freq = kFallbackRate;
    spec.channels = kFallbackChannels;
  }
  SDL_free(name);
  return spec;
}

}  // namespace

Sink::Sink(std::shared_ptr<SinkQueue> queue, uint16_t channels, uint32_t sample_rate)
    : queue_(std::move(queue)), channels_(channels), sample_rate_(sample_rate) {}

Sink::~Sink() {
  if (queue_ && !queue_->detached()) queue_->stop();
}

void Sink::append(std::unique_ptr<Source> source) {
  queue_->append(convert_source(std::move(source), channels_, sample_rate_));
}

void Sink::detach() { queue_->detach(); }

AudioOutput::~AudioOutput() {
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

Result<Sink> AudioOutput::new_sink() {
  if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) return make_error("the output device is gone");
  return Sink(mixer_->add_sink(), mixer_->channels(), mixer_->sample_rate());
}

void AudioOutput::mix_callback(void* user, uint8_t* stream, int length) {
  auto* self = static_cast<AudioOutput*>(user);
  self->mixer_->mix(std::span<float>(reinterpret_cast<float*>(stream), static_cast<size_t>(length) / sizeof(float)));
}

Result<std::shared_ptr<AudioOutput>> open_default_output() {
  if (const Status& init = ensure_sdl_audio(); !init) return make_error(init.error());
  SDL_AudioSpec wanted = default_output_spec();
  wanted.format = AUDIO_F32SYS;
  wanted.samples = kBufferFrames;
  wanted.callback = &AudioOutput::mix_callback;
  // The device is opened paused: the mixer is in place before the first callback.
  std::shared_ptr<AudioOutput> output(new AudioOutput());
  wanted.userdata = output.get();
  SDL_AudioSpec obtained{};
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(
      nullptr, 0, &wanted, &obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (device == 0) return make_error(SDL_GetError());
  output->device_ = device;
  output->mixer_ = std::make_unique<Mixer>(obtained.channels, static_cast<uint32_t>(obtained.freq));
  SDL_PauseAudioDevice(device, 0);
  return output;
}

}  // namespace tavu::audio

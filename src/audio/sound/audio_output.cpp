#include "audio/sound/audio_output.h"

#include <algorithm>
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
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (closer_.joinable()) closer_.join();
  if (device_ != 0) SDL_CloseAudioDevice(device_);
}

// Closing waits for the sound server to take what was written, up to its whole buffer (seconds
// on a null sink): meanwhile a new sound opens a new device and the old one mixes nothing.
void AudioOutput::close_device(std::unique_lock<std::mutex>& lock) {
  const uint32_t closing = device_;
  std::unique_ptr<Stream> stream = std::move(stream_);
  device_ = 0;
  {
    std::lock_guard mixing(mix_mutex_);
    stream->active = false;
  }
  lock.unlock();
  SDL_CloseAudioDevice(closing);
  lock.lock();
}

Status AudioOutput::open_device(int rate, int channels, bool exact) {
  SDL_AudioSpec wanted{};
  wanted.freq = rate;
  wanted.channels = static_cast<Uint8>(channels);
  wanted.format = AUDIO_F32SYS;
  wanted.samples = kBufferFrames;
  auto stream = std::make_unique<Stream>(Stream{this});
  wanted.callback = &AudioOutput::mix_callback;
  wanted.userdata = stream.get();
  SDL_AudioSpec obtained{};
  const int changes = exact ? 0 : SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, changes);
  if (device == 0) return make_error(SDL_GetError());
  // The device is opened paused: the mixer is in place before the first callback.
  if (!mixer_) mixer_ = std::make_unique<Mixer>(obtained.channels, static_cast<uint32_t>(obtained.freq));
  device_ = device;
  stream_ = std::move(stream);
  last_sound_ = Clock::now().time_since_epoch().count();
  SDL_PauseAudioDevice(device, 0);
  changed_.notify_all();
  return {};
}

Result<Sink> AudioOutput::new_sink() {
  std::unique_lock lock(mutex_);
  if (device_ != 0 && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED)
    close_device(lock);  // it has gone: try the default device again
  if (device_ == 0) {
    if (Status opened = open_device(static_cast<int>(mixer_->sample_rate()), mixer_->channels(), true); !opened)
      return make_error(opened.error());
  }
  // Added under the lock: the closer sees the sink before it can decide the output is idle.
  return Sink(mixer_->add_sink(), mixer_->channels(), mixer_->sample_rate());
}

void AudioOutput::close_when_idle() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    if (device_ == 0) {
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point due = Clock::time_point(Clock::duration(last_sound_.load())) + idle_close_;
    if (!mixer_->idle()) {
      changed_.wait_for(lock, idle_close_);
    } else if (Clock::now() < due) {
      changed_.wait_until(lock, due);
    } else {
      close_device(lock);
    }
  }
}

void AudioOutput::mix_callback(void* user, uint8_t* stream, int length) {
  auto* own = static_cast<Stream*>(user);
  AudioOutput& self = *own->output;
  const std::span<float> out(reinterpret_cast<float*>(stream), static_cast<size_t>(length) / sizeof(float));
  std::lock_guard mixing(self.mix_mutex_);
  if (!own->active) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  if (self.mixer_->mix(out)) self.last_sound_ = Clock::now().time_since_epoch().count();
}

Result<std::shared_ptr<AudioOutput>> open_default_output(std::chrono::milliseconds idle_close) {
  if (const Status& init = ensure_sdl_audio(); !init) return make_error(init.error());
  const SDL_AudioSpec spec = default_output_spec();
  std::shared_ptr<AudioOutput> output(new AudioOutput(idle_close));
  {
    std::lock_guard lock(output->mutex_);
    if (Status opened = output->open_device(spec.freq, spec.channels, false); !opened)
      return make_error(opened.error());
  }
  output->closer_ = std::thread([raw = output.get()] { raw->close_when_idle(); });
  return output;
}

}  // namespace tavu::audio

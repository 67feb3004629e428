#pragma once
// Feedback sounds: the user's file for mute or unmute, else a built-in tone.

#include <memory>
#include <optional>
#include <string>

#include "audio/sound/audio_output.h"
#include "audio/sound/decoded_sound.h"
#include "support/guarded.h"

namespace tavu::audio {

// A feedback sound as set: its path, and the file's sound when it could be decoded.
struct ChosenSound {
  std::optional<std::string> path;
  std::shared_ptr<const DecodedSound> sound;  // none: the built-in tone plays instead
};

struct SoundPlayer {
  SoundPlayer() = default;  // no output: feedback is silent
  explicit SoundPlayer(std::shared_ptr<AudioOutput> output) : output_handle(std::move(output)) {}

  std::shared_ptr<AudioOutput> output_handle;
  Guarded<ChosenSound> mute_sound;
  Guarded<ChosenSound> unmute_sound;
};

// The built-in tone: 400 Hz for muted, 800 Hz for unmuted; mono, 48000 Hz, 150 ms, samples × 0.2.
inline constexpr float kMutedToneHz = 400.0f;
inline constexpr float kUnmutedToneHz = 800.0f;
inline constexpr uint32_t kToneSampleRate = 48000;
inline constexpr uint32_t kToneDurationMs = 150;
inline constexpr float kToneAmplitude = 0.2f;

// Plays the feedback for the state just set without waiting for it; never fails.
void play_mute_feedback(SoundPlayer& player, bool muted);
std::optional<std::string> get_mute_sound_path(SoundPlayer& player);
// The setters decode the file on the calling thread; one that cannot be decoded plays the tone.
void set_mute_sound_path(SoundPlayer& player, std::optional<std::string> path);
std::optional<std::string> get_unmute_sound_path(SoundPlayer& player);
void set_unmute_sound_path(SoundPlayer& player, std::optional<std::string> path);

}  // namespace tavu::audio

#pragma once
// Feedback sounds: the user's file for mute or unmute, else a built-in tone.

#include <memory>
#include <optional>
#include <string>

#include "audio/sound/audio_output.h"
#include "support/guarded.h"

namespace tavu::audio {

struct SoundPlayer {
  SoundPlayer() = default;  // no output: feedback is silent
  explicit SoundPlayer(std::shared_ptr<AudioOutput> output) : output_handle(std::move(output)) {}

  std::shared_ptr<AudioOutput> output_handle;
  Guarded<std::optional<std::string>> mute_sound_path;
  Guarded<std::optional<std::string>> unmute_sound_path;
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
void set_mute_sound_path(SoundPlayer& player, std::optional<std::string> path);
std::optional<std::string> get_unmute_sound_path(SoundPlayer& player);
void set_unmute_sound_path(SoundPlayer& player, std::optional<std::string> path);

}  // namespace tavu::audio

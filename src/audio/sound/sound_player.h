#pragma once
// Feedback sounds: the user's file for mute or unmute, else a built-in tone.

#include <memory>
#include <optional>
#include <string>

#include "support/guarded.h"

namespace tavu::audio {

class AudioOutput;  // the open default output device and its mixer

struct SoundPlayer {
  std::shared_ptr<AudioOutput> output_handle;
  Guarded<std::optional<std::string>> mute_sound_path;
  Guarded<std::optional<std::string>> unmute_sound_path;
};

void play_mute_feedback(SoundPlayer& player, bool muted);
std::optional<std::string> get_mute_sound_path(SoundPlayer& player);
void set_mute_sound_path(SoundPlayer& player, std::optional<std::string> path);
std::optional<std::string> get_unmute_sound_path(SoundPlayer& player);
void set_unmute_sound_path(SoundPlayer& player, std::optional<std::string> path);

}  // namespace tavu::audio

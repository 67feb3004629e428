#include "audio/sound/sound_player.h"

#include "audio/sound/sound_file.h"

namespace tavu::audio {
namespace {

using PathCell = Guarded<std::optional<std::string>>;

// A poisoned lock counts as no path.
std::optional<std::string> read_path(PathCell& cell) {
  auto lock = cell.lock();
  if (!lock) return std::nullopt;
  return **lock;
}

void write_path(PathCell& cell, std::optional<std::string> path) {
  if (auto lock = cell.lock()) **lock = std::move(path);
}

std::unique_ptr<Source> feedback_tone(bool muted) {
  return make_sine_tone(muted ? kMutedToneHz : kUnmutedToneHz, kToneSampleRate, kToneDurationMs, kToneAmplitude);
}

}  // namespace

void play_mute_feedback(SoundPlayer& player, bool muted) {
  const std::optional<std::string> path = read_path(muted ? player.mute_sound_path : player.unmute_sound_path);
  if (!player.output_handle) return;
  auto sink = player.output_handle->new_sink();
  if (!sink) return;
  std::unique_ptr<Source> sound;
  if (path) {
    if (auto file = open_sound_file(*path)) sound = std::move(*file);
  }
  sink->append(sound ? std::move(sound) : feedback_tone(muted));
  sink->detach();
}

std::optional<std::string> get_mute_sound_path(SoundPlayer& player) { return read_path(player.mute_sound_path); }

void set_mute_sound_path(SoundPlayer& player, std::optional<std::string> path) {
  write_path(player.mute_sound_path, std::move(path));
}

std::optional<std::string> get_unmute_sound_path(SoundPlayer& player) { return read_path(player.unmute_sound_path); }

void set_unmute_sound_path(SoundPlayer& player, std::optional<std::string> path) {
  write_path(player.unmute_sound_path, std::move(path));
}

}  // namespace tavu::audio

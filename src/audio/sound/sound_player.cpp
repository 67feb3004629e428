/*
 * Keeps the user's mute and unmute sounds and plays them, falling back to a built-in tone. Setters
 * decode the file before taking the lock, then store path and sound together; play_mute_feedback
 * reads a copy and hands the sound to the output without waiting.
 */
#include "audio/sound/sound_player.h"

#include "audio/sound/sound_file.h"

namespace tavu::audio {
namespace {

using SoundCell = Guarded<ChosenSound>;

// A poisoned lock counts as no path.
ChosenSound read_cell(SoundCell& cell) {
  auto lock = cell.lock();
  if (!lock) return {};
  return **lock;
}

void write_cell(SoundCell& cell, std::optional<std::string> path) {
  // The path is kept even when decoding fails, so the getters return what was set while the tone
  // plays.
  ChosenSound chosen{std::move(path), nullptr};
  if (chosen.path) {
    if (auto decoded = decode_sound_file(*chosen.path))
      chosen.sound = std::make_shared<const DecodedSound>(std::move(*decoded));
  }
  if (auto lock = cell.lock()) **lock = std::move(chosen);
}

const std::shared_ptr<const DecodedSound>& feedback_tone(bool muted) {
  // Each tone is built once, on first use, and shared by every later play.
  static const auto muted_tone = std::make_shared<const DecodedSound>(
      make_sine_tone(kMutedToneHz, kToneSampleRate, kToneDurationMs, kToneAmplitude));
  static const auto unmuted_tone = std::make_shared<const DecodedSound>(
      make_sine_tone(kUnmutedToneHz, kToneSampleRate, kToneDurationMs, kToneAmplitude));
  return muted ? muted_tone : unmuted_tone;
}

}  // namespace

void play_mute_feedback(SoundPlayer& player, bool muted) {
  const ChosenSound chosen = read_cell(muted ? player.mute_sound : player.unmute_sound);
  // Without an output the feedback is silent; the result of play is ignored.
  if (!player.output_handle) return;
  (void)player.output_handle->play(chosen.sound ? chosen.sound : feedback_tone(muted));
}

std::optional<std::string> get_mute_sound_path(SoundPlayer& player) { return read_cell(player.mute_sound).path; }

void set_mute_sound_path(SoundPlayer& player, std::optional<std::string> path) {
  write_cell(player.mute_sound, std::move(path));
}

std::optional<std::string> get_unmute_sound_path(SoundPlayer& player) { return read_cell(player.unmute_sound).path; }

void set_unmute_sound_path(SoundPlayer& player, std::optional<std::string> path) {
  write_cell(player.unmute_sound, std::move(path));
}

}  // namespace tavu::audio

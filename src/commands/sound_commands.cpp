/*
 * Sets and reads the mute and unmute feedback sound paths. The setters update the sound player
 * first, then save the path to the settings.
 */
#include "commands/sound_commands.h"

#include "audio/sound/sound_player.h"
#include "commands/command_support.h"

namespace tavu::commands {

// The player changes first, so a failed save leaves the new sound in use while the settings keep
// the old path.
Status set_mute_sound(framework::AppHandle& app, AppState& state, const std::optional<std::string>& path) {
  audio::set_mute_sound_path(*state.sound_player, path);
  return load_patch_save(app, [&](AppConfig& config) { config.mute_sound_path = path; });
}

// Reads the player, not the settings.
std::optional<std::string> get_mute_sound(AppState& state) { return audio::get_mute_sound_path(*state.sound_player); }

Status set_unmute_sound(framework::AppHandle& app, AppState& state, const std::optional<std::string>& path) {
  audio::set_unmute_sound_path(*state.sound_player, path);
  return load_patch_save(app, [&](AppConfig& config) { config.unmute_sound_path = path; });
}

std::optional<std::string> get_unmute_sound(AppState& state) {
  return audio::get_unmute_sound_path(*state.sound_player);
}

}  // namespace tavu::commands

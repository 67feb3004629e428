// Link stand-in for tavu_sound until it is in the build: paths only, no output.
#include "audio/sound/sound_player.h"

namespace tavu::audio {

void play_mute_feedback(SoundPlayer&, bool) {}

namespace {
// If the lock cannot be taken, this gives nullopt, the same answer as an unset path.
std::optional<std::string> read(Guarded<std::optional<std::string>>& path) {
  auto lock = path.lock();
  return lock ? **lock : std::nullopt;
}
// If the lock cannot be taken, the value is dropped and the stored path stays as it was.
void write(Guarded<std::optional<std::string>>& path, std::optional<std::string> value) {
  if (auto lock = path.lock()) **lock = std::move(value);
}
}  // namespace

std::optional<std::string> get_mute_sound_path(SoundPlayer& player) { return read(player.mute_sound_path); }
void set_mute_sound_path(SoundPlayer& player, std::optional<std::string> path) {
  write(player.mute_sound_path, std::move(path));
}
std::optional<std::string> get_unmute_sound_path(SoundPlayer& player) { return read(player.unmute_sound_path); }
void set_unmute_sound_path(SoundPlayer& player, std::optional<std::string> path) {
  write(player.unmute_sound_path, std::move(path));
}

}  // namespace tavu::audio

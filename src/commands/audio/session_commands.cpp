/*
 * Forwards the session commands to the shared audio controller. The two listings differ only in
 * the flag passed to list_audio_sessions: false for get_audio_sessions and true for
 * get_audio_sessions_input.
 */
#include "commands/audio/session_commands.h"

namespace tavu::commands {

Result<std::vector<audio::AudioSession>> get_audio_sessions(AppState& state) {
  return state.audio_controller.list_audio_sessions(false);
}

Result<std::vector<audio::AudioSession>> get_audio_sessions_input(AppState& state) {
  return state.audio_controller.list_audio_sessions(true);
}

Status set_session_volume(AppState& state, const std::string& session_id, float volume) {
  return state.audio_controller.set_app_session_volume(session_id, volume);
}

Status set_session_mute(AppState& state, const std::string& session_id, bool muted) {
  return state.audio_controller.set_app_session_mute(session_id, muted);
}

}  // namespace tavu::commands

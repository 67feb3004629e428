#pragma once
// Session commands: the per-application audio of the default output and input devices.

#include <string>
#include <vector>

#include "audio/audio_controller.h"
#include "lib/app_state.h"
#include "support/result.h"

namespace tavu::commands {

Result<std::vector<audio::AudioSession>> get_audio_sessions(AppState& state);
Result<std::vector<audio::AudioSession>> get_audio_sessions_input(AppState& state);
Status set_session_volume(AppState& state, const std::string& session_id, float volume);
Status set_session_mute(AppState& state, const std::string& session_id, bool muted);

}  // namespace tavu::commands

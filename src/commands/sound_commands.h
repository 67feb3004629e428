#pragma once
// The feedback sound files: kept by the sound player for the run and in the settings.

#include <optional>
#include <string>

#include "framework/app_handle.h"
#include "lib/app_state.h"

namespace tavu::commands {

Status set_mute_sound(framework::AppHandle& app, AppState& state, const std::optional<std::string>& path);
std::optional<std::string> get_mute_sound(AppState& state);
Status set_unmute_sound(framework::AppHandle& app, AppState& state, const std::optional<std::string>& path);
std::optional<std::string> get_unmute_sound(AppState& state);

}  // namespace tavu::commands

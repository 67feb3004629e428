#pragma once
// The global hotkey, push-to-talk and mute-all commands.

#include <optional>
#include <string>

#include "framework/app_handle.h"
#include "lib/app_state.h"
#include "support/result.h"

namespace tavu::commands {

// Replaces the registered shortcut with `shortcut` (empty clears it). When the new text fails
// to parse or register, the previous shortcut is registered again and stays in effect.
Status set_hotkey(framework::AppHandle& app, AppState& state, const std::string& shortcut);
Result<std::optional<std::string>> get_hotkey(AppState& state);

Status set_ptt_enabled(framework::AppHandle& app, AppState& state, bool enabled);
Result<bool> get_ptt_enabled(AppState& state);
Status set_mute_all_enabled(framework::AppHandle& app, AppState& state, bool enabled);
Result<bool> get_mute_all_enabled(AppState& state);

}  // namespace tavu::commands

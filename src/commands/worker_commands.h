#pragma once
// Settings of the voice gate and the Discord presence, and the microphone-level feed. A setter
// sends the value to its worker first, then saves it; getters read the saved values.

#include <cstdint>
#include <string>

#include "framework/app_handle.h"
#include "lib/app_state.h"

namespace tavu::commands {

Status set_auto_mute_enabled(framework::AppHandle& app, AppState& state, bool enabled);
bool get_auto_mute_enabled(framework::AppHandle& app);
Status set_auto_mute_threshold(framework::AppHandle& app, AppState& state, float threshold);
float get_auto_mute_threshold(framework::AppHandle& app);
Status set_auto_mute_delay(framework::AppHandle& app, AppState& state, uint64_t delay_ms);
uint64_t get_auto_mute_delay(framework::AppHandle& app);

Status set_discord_rpc_enabled(framework::AppHandle& app, AppState& state, bool enabled);
bool get_discord_rpc_enabled(framework::AppHandle& app);
Status set_discord_custom_details(framework::AppHandle& app, AppState& state, const std::string& details);
std::string get_discord_custom_status(framework::AppHandle& app);

// The level feed runs while any window's page watches it: a start adds the calling window (and
// starts the feed unless one is running), a stop takes it away again.
void start_mic_monitoring(framework::AppHandle& app, AppState& state, const std::string& window);
void stop_mic_monitoring(AppState& state, const std::string& window);

}  // namespace tavu::commands

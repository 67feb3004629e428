#pragma once
// Device commands: list, choose, rename, mute, set the volume and read the level of capture
// devices.

#include <optional>
#include <string>
#include <vector>

#include "audio/audio_controller.h"
#include "framework/app_handle.h"
#include "lib/app_state.h"
#include "support/result.h"

namespace tavu::commands {

std::string greet(const std::string& name);

// The capture devices, each named by its alias when one is saved.
Result<std::vector<audio::AudioDevice>> get_devices(framework::AppHandle& app, AppState& state);
// The default capture device under its own name (aliases do not apply).
Result<audio::AudioDevice> get_default_device(AppState& state);

Status set_mute(framework::AppHandle& app, AppState& state, std::string device_id, bool muted);
Status set_volume(AppState& state, const std::string& device_id, float volume);
Result<float> get_peak_value(AppState& state, const std::string& device_id);

Result<std::optional<std::string>> get_selected_device(AppState& state);
Status set_selected_device(framework::AppHandle& app, AppState& state, std::optional<std::string> device_id);

// Saves `alias` as the device's name; none, or a name of only white space, removes it.
Status set_device_alias(framework::AppHandle& app, const std::string& device_id,
                        const std::optional<std::string>& alias);

// True when the text holds a character that is not Unicode White_Space.
bool has_visible_text(const std::string& text);

}  // namespace tavu::commands

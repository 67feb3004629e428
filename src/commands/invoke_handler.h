#pragma once
// The command handler: matches a page's call against the program's 54 commands, reads the
// arguments, runs the body on the calling thread and answers the call.

#include "framework/app_handle.h"

namespace tavu::commands {

// False, with the call unanswered, when the name is none of the commands (the framework then
// answers "Command NAME not found"); true once the call has been answered.
bool invoke_handler(framework::AppHandle& app, framework::Invoke& call);

// One adapter per command: reads its parameters in order, runs the body, answers.
void invoke_greet(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_devices(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_mute(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_volume(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_default_device(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_selected_device(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_hotkey(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_hotkey(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_mute_sound(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_mute_sound(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_unmute_sound(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_unmute_sound(framework::AppHandle& app, framework::Invoke& call);
void invoke_toggle_lock_overlay(framework::AppHandle& app, framework::Invoke& call);
void invoke_save_overlay_position(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_overlay_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_overlay_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_overlay_opacity(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_overlay_opacity(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_overlay_icon_size(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_overlay_icon_size(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_overlay_border_color(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_overlay_border_color(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_overlay_shape(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_overlay_shape(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_overlay_position(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_overlay_position(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_overlay_corner(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_overlay_corner(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_overlay_visualizer(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_overlay_visualizer(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_overlay_passthrough(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_auto_mute_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_auto_mute_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_auto_mute_threshold(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_auto_mute_threshold(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_auto_mute_delay(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_auto_mute_delay(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_discord_rpc_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_discord_rpc_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_ptt_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_ptt_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_mute_all_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_mute_all_enabled(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_device_alias(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_discord_custom_status(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_discord_custom_details(framework::AppHandle& app, framework::Invoke& call);
void invoke_start_mic_monitoring(framework::AppHandle& app, framework::Invoke& call);
void invoke_stop_mic_monitoring(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_selected_device(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_audio_sessions(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_audio_sessions_input(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_session_volume(framework::AppHandle& app, framework::Invoke& call);
void invoke_set_session_mute(framework::AppHandle& app, framework::Invoke& call);
void invoke_get_peak_value(framework::AppHandle& app, framework::Invoke& call);

}  // namespace tavu::commands

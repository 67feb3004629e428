#include "commands/invoke_handler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/audio/device_commands.h"
#include "commands/audio/session_commands.h"
#include "commands/command_adapter.h"
#include "lib/commands/hotkey_commands.h"
#include "lib/commands/overlay_commands.h"
#include "lib/commands/sound_commands.h"
#include "lib/commands/worker_commands.h"

namespace tavu::commands {
namespace {

using Adapter = void (*)(framework::AppHandle&, framework::Invoke&);

struct CommandRow {
  std::string_view name;
  Adapter adapter;
};

// The program's command list.
constexpr CommandRow kCommands[] = {
    {"greet", invoke_greet},
    {"get_devices", invoke_get_devices},
    {"set_mute", invoke_set_mute},
    {"set_volume", invoke_set_volume},
    {"get_default_device", invoke_get_default_device},
    {"set_selected_device", invoke_set_selected_device},
    {"set_hotkey", invoke_set_hotkey},
    {"get_hotkey", invoke_get_hotkey},
    {"set_mute_sound", invoke_set_mute_sound},
    {"get_mute_sound", invoke_get_mute_sound},
    {"set_unmute_sound", invoke_set_unmute_sound},
    {"get_unmute_sound", invoke_get_unmute_sound},
    {"toggle_lock_overlay", invoke_toggle_lock_overlay},
    {"save_overlay_position", invoke_save_overlay_position},
    {"set_overlay_enabled", invoke_set_overlay_enabled},
    {"get_overlay_enabled", invoke_get_overlay_enabled},
    {"set_overlay_opacity", invoke_set_overlay_opacity},
    {"get_overlay_opacity", invoke_get_overlay_opacity},
    {"set_overlay_icon_size", invoke_set_overlay_icon_size},
    {"get_overlay_icon_size", invoke_get_overlay_icon_size},
    {"set_overlay_border_color", invoke_set_overlay_border_color},
    {"get_overlay_border_color", invoke_get_overlay_border_color},
    {"set_overlay_shape", invoke_set_overlay_shape},
    {"get_overlay_shape", invoke_get_overlay_shape},
    {"set_overlay_position", invoke_set_overlay_position},
    {"get_overlay_position", invoke_get_overlay_position},
    {"set_overlay_corner", invoke_set_overlay_corner},
    {"get_overlay_corner", invoke_get_overlay_corner},
    {"set_overlay_visualizer", invoke_set_overlay_visualizer},
    {"get_overlay_visualizer", invoke_get_overlay_visualizer},
    {"set_overlay_passthrough", invoke_set_overlay_passthrough},
    {"set_auto_mute_enabled", invoke_set_auto_mute_enabled},
    {"get_auto_mute_enabled", invoke_get_auto_mute_enabled},
    {"set_auto_mute_threshold", invoke_set_auto_mute_threshold},
    {"get_auto_mute_threshold", invoke_get_auto_mute_threshold},
    {"set_auto_mute_delay", invoke_set_auto_mute_delay},
    {"get_auto_mute_delay", invoke_get_auto_mute_delay},
    {"set_discord_rpc_enabled", invoke_set_discord_rpc_enabled},
    {"get_discord_rpc_enabled", invoke_get_discord_rpc_enabled},
    {"set_ptt_enabled", invoke_set_ptt_enabled},
    {"get_ptt_enabled", invoke_get_ptt_enabled},
    {"set_mute_all_enabled", invoke_set_mute_all_enabled},
    {"get_mute_all_enabled", invoke_get_mute_all_enabled},
    {"set_device_alias", invoke_set_device_alias},
    {"get_discord_custom_status", invoke_get_discord_custom_status},
    {"set_discord_custom_details", invoke_set_discord_custom_details},
    {"start_mic_monitoring", invoke_start_mic_monitoring},
    {"stop_mic_monitoring", invoke_stop_mic_monitoring},
    {"get_selected_device", invoke_get_selected_device},
    {"get_audio_sessions", invoke_get_audio_sessions},
    {"get_audio_sessions_input", invoke_get_audio_sessions_input},
    {"set_session_volume", invoke_set_session_volume},
    {"set_session_mute", invoke_set_session_mute},
    {"get_peak_value", invoke_get_peak_value},
};

}  // namespace

bool invoke_handler(framework::AppHandle& app, framework::Invoke& call) {
  for (const auto& row : kCommands) {
    if (row.name == call.command) {
      row.adapter(app, call);
      return true;
    }
  }
  return false;
}

// Each row: the command's name, its body, its parameters in order.
void invoke_greet(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "greet", greet, arg<BorrowedText>("name"));
}

void invoke_get_devices(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_devices", get_devices, app_param, state_param);
}

void invoke_set_mute(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_mute", set_mute, app_param, state_param, arg<std::string>("deviceId"), arg<bool>("muted"));
}

void invoke_set_volume(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_volume", set_volume, state_param, arg<std::string>("deviceId"), arg<float>("volume"));
}

void invoke_get_default_device(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_default_device", get_default_device, state_param);
}

void invoke_set_selected_device(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_selected_device", set_selected_device, app_param, state_param, arg<std::optional<std::string>>("deviceId"));
}

void invoke_set_hotkey(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_hotkey", set_hotkey, app_param, state_param, arg<std::string>("shortcutStr"));
}

void invoke_get_hotkey(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_hotkey", get_hotkey, state_param);
}

void invoke_set_mute_sound(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_mute_sound", set_mute_sound, app_param, state_param, arg<std::optional<std::string>>("path"));
}

void invoke_get_mute_sound(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_mute_sound", get_mute_sound, state_param);
}

void invoke_set_unmute_sound(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_unmute_sound", set_unmute_sound, app_param, state_param, arg<std::optional<std::string>>("path"));
}

void invoke_get_unmute_sound(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_unmute_sound", get_unmute_sound, state_param);
}

void invoke_toggle_lock_overlay(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "toggle_lock_overlay", toggle_lock_overlay, app_param, state_param);
}

void invoke_save_overlay_position(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "save_overlay_position", save_overlay_position, app_param);
}

void invoke_set_overlay_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_overlay_enabled", set_overlay_enabled, app_param, state_param, arg<bool>("enabled"));
}

void invoke_get_overlay_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_overlay_enabled", get_overlay_enabled, state_param);
}

void invoke_set_overlay_opacity(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_overlay_opacity", set_overlay_opacity, app_param, arg<double>("opacity"));
}

void invoke_get_overlay_opacity(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_overlay_opacity", get_overlay_opacity, app_param);
}

void invoke_set_overlay_icon_size(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_overlay_icon_size", set_overlay_icon_size, app_param, arg<double>("size"));
}

void invoke_get_overlay_icon_size(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_overlay_icon_size", get_overlay_icon_size, app_param);
}

void invoke_set_overlay_border_color(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_overlay_border_color", set_overlay_border_color, app_param, arg<std::string>("color"));
}

void invoke_get_overlay_border_color(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_overlay_border_color", get_overlay_border_color, app_param);
}

void invoke_set_overlay_shape(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_overlay_shape", set_overlay_shape, app_param, arg<std::string>("shape"));
}

void invoke_get_overlay_shape(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_overlay_shape", get_overlay_shape, app_param);
}

void invoke_set_overlay_position(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_overlay_position", set_overlay_position, app_param, arg<int32_t>("x"), arg<int32_t>("y"));
}

void invoke_get_overlay_position(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_overlay_position", get_overlay_position, app_param);
}

void invoke_set_overlay_corner(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_overlay_corner", set_overlay_corner, app_param, arg<std::optional<std::string>>("corner"));
}

void invoke_get_overlay_corner(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_overlay_corner", get_overlay_corner, app_param);
}

void invoke_set_overlay_visualizer(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_overlay_visualizer", set_overlay_visualizer, app_param, arg<std::string>("visualizer"));
}

void invoke_get_overlay_visualizer(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_overlay_visualizer", get_overlay_visualizer, app_param);
}

void invoke_set_overlay_passthrough(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_overlay_passthrough", set_overlay_passthrough, app_param, state_param, arg<bool>("enabled"));
}

void invoke_set_auto_mute_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_auto_mute_enabled", set_auto_mute_enabled, app_param, state_param, arg<bool>("enabled"));
}

void invoke_get_auto_mute_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_auto_mute_enabled", get_auto_mute_enabled, app_param);
}

void invoke_set_auto_mute_threshold(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_auto_mute_threshold", set_auto_mute_threshold, app_param, state_param, arg<float>("threshold"));
}

void invoke_get_auto_mute_threshold(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_auto_mute_threshold", get_auto_mute_threshold, app_param);
}

void invoke_set_auto_mute_delay(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_auto_mute_delay", set_auto_mute_delay, app_param, state_param, arg<uint64_t>("delay"));
}

void invoke_get_auto_mute_delay(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_auto_mute_delay", get_auto_mute_delay, app_param);
}

void invoke_set_discord_rpc_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_discord_rpc_enabled", set_discord_rpc_enabled, app_param, state_param, arg<bool>("enabled"));
}

void invoke_get_discord_rpc_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_discord_rpc_enabled", get_discord_rpc_enabled, app_param);
}

void invoke_set_ptt_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_ptt_enabled", set_ptt_enabled, app_param, state_param, arg<bool>("enabled"));
}

void invoke_get_ptt_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_ptt_enabled", get_ptt_enabled, state_param);
}

void invoke_set_mute_all_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_mute_all_enabled", set_mute_all_enabled, app_param, state_param, arg<bool>("enabled"));
}

void invoke_get_mute_all_enabled(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_mute_all_enabled", get_mute_all_enabled, state_param);
}

void invoke_set_device_alias(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_device_alias", set_device_alias, app_param, arg<std::string>("deviceId"), arg<std::optional<std::string>>("alias"));
}

void invoke_get_discord_custom_status(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_discord_custom_status", get_discord_custom_status, app_param);
}

void invoke_set_discord_custom_details(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_discord_custom_details", set_discord_custom_details, app_param, state_param, arg<std::string>("details"));
}

void invoke_start_mic_monitoring(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "start_mic_monitoring", start_mic_monitoring, app_param, state_param);
}

void invoke_stop_mic_monitoring(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "stop_mic_monitoring", stop_mic_monitoring, state_param);
}

void invoke_get_selected_device(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_selected_device", get_selected_device, state_param);
}

void invoke_get_audio_sessions(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_audio_sessions", get_audio_sessions, state_param);
}

void invoke_get_audio_sessions_input(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_audio_sessions_input", get_audio_sessions_input, state_param);
}

void invoke_set_session_volume(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_session_volume", set_session_volume, state_param, arg<std::string>("sessionId"), arg<float>("volume"));
}

void invoke_set_session_mute(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "set_session_mute", set_session_mute, state_param, arg<std::string>("sessionId"), arg<bool>("muted"));
}

void invoke_get_peak_value(framework::AppHandle& app, framework::Invoke& call) {
  run_command(app, call, "get_peak_value", get_peak_value, state_param, arg<std::string>("deviceId"));
}

}  // namespace tavu::commands

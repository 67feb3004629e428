/*
 * Routes a page's command call to the body that serves it. kCommands holds one row per command,
 * pairing the name a page calls with the body and the body's parameters: the app handle, the
 * shared AppState, the calling window, or a named argument read as the given type. invoke_handler
 * compares the call's name with each row in table order and lets the first match run the call. A
 * new command needs a row whose parameter list matches the body's signature in order.
 */
#include "commands/invoke_handler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "commands/audio/device_commands.h"
#include "commands/audio/session_commands.h"
#include "commands/command_adapter.h"
#include "commands/hotkey_commands.h"
#include "commands/overlay_commands.h"
#include "commands/sound_commands.h"
#include "commands/worker_commands.h"

namespace tavu::commands {
namespace {

// The program's commands: the name a page calls, the body, the body's parameters in order.
constexpr std::tuple kCommands{
    command("greet", greet, arg<BorrowedText>("name")),
    command("get_devices", get_devices, app_param, state_param),
    command("set_mute", set_mute, app_param, state_param, arg<std::string>("deviceId"), arg<bool>("muted")),
    command("set_volume", set_volume, state_param, arg<std::string>("deviceId"), arg<float>("volume")),
    command("get_default_device", get_default_device, state_param),
    command("set_selected_device", set_selected_device, app_param, state_param,
            arg<std::optional<std::string>>("deviceId")),
    command("set_hotkey", set_hotkey, app_param, state_param, arg<std::string>("shortcutStr")),
    command("get_hotkey", get_hotkey, state_param),
    command("set_mute_sound", set_mute_sound, app_param, state_param, arg<std::optional<std::string>>("path")),
    command("get_mute_sound", get_mute_sound, state_param),
    command("set_unmute_sound", set_unmute_sound, app_param, state_param, arg<std::optional<std::string>>("path")),
    command("get_unmute_sound", get_unmute_sound, state_param),
    command("toggle_lock_overlay", toggle_lock_overlay, app_param, state_param),
    command("save_overlay_position", save_overlay_position, app_param),
    command("set_overlay_enabled", set_overlay_enabled, app_param, state_param, arg<bool>("enabled")),
    command("get_overlay_enabled", get_overlay_enabled, state_param),
    command("set_overlay_opacity", set_overlay_opacity, app_param, arg<double>("opacity")),
    command("get_overlay_opacity", get_overlay_opacity, app_param),
    command("set_overlay_icon_size", set_overlay_icon_size, app_param, arg<double>("size")),
    command("get_overlay_icon_size", get_overlay_icon_size, app_param),
    command("set_overlay_border_color", set_overlay_border_color, app_param, arg<std::string>("color")),
    command("get_overlay_border_color", get_overlay_border_color, app_param),
    command("set_overlay_shape", set_overlay_shape, app_param, arg<std::string>("shape")),
    command("get_overlay_shape", get_overlay_shape, app_param),
    command("set_overlay_position", set_overlay_position, app_param, arg<int32_t>("x"), arg<int32_t>("y")),
    command("get_overlay_position", get_overlay_position, app_param),
    command("set_overlay_corner", set_overlay_corner, app_param, arg<std::optional<std::string>>("corner")),
    command("get_overlay_corner", get_overlay_corner, app_param),
    command("set_overlay_visualizer", set_overlay_visualizer, app_param, arg<std::string>("visualizer")),
    command("get_overlay_visualizer", get_overlay_visualizer, app_param),
    command("set_overlay_passthrough", set_overlay_passthrough, app_param, state_param, arg<bool>("enabled")),
    command("set_auto_mute_enabled", set_auto_mute_enabled, app_param, state_param, arg<bool>("enabled")),
    command("get_auto_mute_enabled", get_auto_mute_enabled, app_param),
    command("set_auto_mute_threshold", set_auto_mute_threshold, app_param, state_param, arg<float>("threshold")),
    command("get_auto_mute_threshold", get_auto_mute_threshold, app_param),
    command("set_auto_mute_delay", set_auto_mute_delay, app_param, state_param, arg<uint64_t>("delay")),
    command("get_auto_mute_delay", get_auto_mute_delay, app_param),
    command("set_discord_rpc_enabled", set_discord_rpc_enabled, app_param, state_param, arg<bool>("enabled")),
    command("get_discord_rpc_enabled", get_discord_rpc_enabled, app_param),
    command("set_ptt_enabled", set_ptt_enabled, app_param, state_param, arg<bool>("enabled")),
    command("get_ptt_enabled", get_ptt_enabled, state_param),
    command("set_mute_all_enabled", set_mute_all_enabled, app_param, state_param, arg<bool>("enabled")),
    command("get_mute_all_enabled", get_mute_all_enabled, state_param),
    command("set_device_alias", set_device_alias, app_param, arg<std::string>("deviceId"),
            arg<std::optional<std::string>>("alias")),
    command("get_discord_custom_status", get_discord_custom_status, app_param),
    command("set_discord_custom_details", set_discord_custom_details, app_param, state_param,
            arg<std::string>("details")),
    command("start_mic_monitoring", start_mic_monitoring, app_param, state_param, window_param),
    command("stop_mic_monitoring", stop_mic_monitoring, state_param, window_param),
    command("get_selected_device", get_selected_device, state_param),
    command("get_audio_sessions", get_audio_sessions, state_param),
    command("get_audio_sessions_input", get_audio_sessions_input, state_param),
    command("set_session_volume", set_session_volume, state_param, arg<std::string>("sessionId"), arg<float>("volume")),
    command("set_session_mute", set_session_mute, state_param, arg<std::string>("sessionId"), arg<bool>("muted")),
    command("get_peak_value", get_peak_value, state_param, arg<std::string>("deviceId")),
};

}  // namespace

// Returns as soon as one row has run. When the name matches no row, nothing runs and the call is
// left to the caller. For "get_hotkey", the first seven rows are compared and skipped, and the
// eighth runs.
bool invoke_handler(framework::AppHandle& app, framework::Invoke& call) {
  // Tests one row. A name mismatch returns false so the search goes on; a match hands the whole
  // call, including its arguments and answer callbacks, to that row.
  const auto run_if_called = [&](const auto& row) {
    // This is an exact, case-sensitive string comparison, so "Get_Hotkey" matches no row.
    if (row.name != call.command) return false;
    // True is returned whatever the row did with the call, so a matched name never falls through
    // to the framework's not-found answer.
    row.run(app, call);
    return true;
  };
  // std::apply unpacks the tuple, whose rows each have their own type, into a pack. The || fold
  // checks the rows left to right and stops at the first true, so if two rows ever shared a name
  // only the earlier one would run. A name that matches no row yields false.
  return std::apply([&](const auto&... row) { return (run_if_called(row) || ...); }, kCommands);
}

}  // namespace tavu::commands

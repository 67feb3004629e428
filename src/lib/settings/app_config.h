#pragma once
// AppConfig: every user choice that outlives a run, and its text form in "config.json".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavu {

// Endpoint id to the display name the user gave that device.
using DeviceAliases = std::map<std::string, std::string>;

// The fields of the record, one row each, in the order of the file: type, name (which is also the
// JSON key) and default. The record, its writer and its reader are all made from this list.
#define TAVU_APP_CONFIG_FIELDS(FIELD)                                 \
  FIELD(std::optional<std::string>, selected_device_id, std::nullopt) \
  FIELD(std::optional<std::string>, hotkey, std::nullopt)             \
  FIELD(std::optional<std::string>, mute_sound_path, std::nullopt)    \
  FIELD(std::optional<std::string>, unmute_sound_path, std::nullopt)  \
  FIELD(bool, ptt_enabled, false)                                     \
  FIELD(bool, mute_all_enabled, false)                                \
  FIELD(bool, overlay_enabled, false)                                 \
  FIELD(std::optional<double>, overlay_position_x, std::nullopt)      \
  FIELD(std::optional<double>, overlay_position_y, std::nullopt)      \
  FIELD(std::optional<std::string>, overlay_corner, std::nullopt)     \
  FIELD(double, overlay_opacity, 0.85)                                \
  FIELD(bool, auto_mute_enabled, false)                               \
  FIELD(float, auto_mute_threshold, 0.05f)                            \
  FIELD(uint64_t, auto_mute_delay, 30000)                             \
  FIELD(bool, discord_rpc_enabled, false)                             \
  FIELD(double, overlay_icon_size, 48.0)                              \
  FIELD(std::string, overlay_shape, "circle")                         \
  FIELD(std::string, overlay_visualizer_type, "glow")                 \
  FIELD(std::string, overlay_border_color, "#22c55e")                 \
  FIELD(DeviceAliases, device_aliases, {})                            \
  FIELD(std::string, discord_custom_status, "Silence is golden")      \
  FIELD(bool, overlay_locked, false)

struct AppConfig {
#define TAVU_DECLARE_FIELD(type, name, default_value) type name = default_value;
  TAVU_APP_CONFIG_FIELDS(TAVU_DECLARE_FIELD)
#undef TAVU_DECLARE_FIELD

  bool operator==(const AppConfig&) const = default;
};

// The pretty text of the settings file. A non-finite opacity, threshold or icon size (which the
// file cannot carry) is written as that field's default.
std::string serialize_app_config(const AppConfig& config);

// The strict reader: an object (or the array form) of the fields; missing keys take defaults.
Result<AppConfig> deserialize_app_config(std::string_view text);

}  // namespace tavu

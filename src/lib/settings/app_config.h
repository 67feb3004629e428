#pragma once
// AppConfig: every user choice that outlives a run, and its text form in "config.json".

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tavu {

struct AppConfig {
  std::optional<std::string> selected_device_id;
  std::optional<std::string> hotkey;
  std::optional<std::string> mute_sound_path;
  std::optional<std::string> unmute_sound_path;
  bool ptt_enabled = false;
  bool mute_all_enabled = false;
  bool overlay_enabled = false;
  std::optional<double> overlay_position_x;
  std::optional<double> overlay_position_y;
  std::optional<std::string> overlay_corner;
  double overlay_opacity = 0.85;
  bool auto_mute_enabled = false;
  float auto_mute_threshold = 0.05f;
  uint64_t auto_mute_delay = 30000;
  bool discord_rpc_enabled = false;
  double overlay_icon_size = 48.0;
  std::string overlay_shape = "circle";
  std::string overlay_visualizer_type = "glow";
  std::string overlay_border_color = "#22c55e";
  std::map<std::string, std::string> device_aliases;
  std::string discord_custom_status = "Silence is golden";
  bool overlay_locked = false;

  bool operator==(const AppConfig&) const = default;
};

// The pretty text of the settings file. A non-finite opacity, threshold or icon size (which the
// file cannot carry) is written as that field's default.
std::string serialize_app_config(const AppConfig& config);

// The strict reader: an object (or the array form) of the fields; missing keys take defaults.
Result<AppConfig> deserialize_app_config(std::string_view text);

}  // namespace tavu

#pragma once
// The overlay commands: showing and locking the "overlay" window, its position and its look.

#include <cstdint>
#include <optional>
#include <string>

#include "framework/app_handle.h"
#include "lib/app_state.h"
#include "support/result.h"

namespace tavu::commands {

Status set_overlay_enabled(framework::AppHandle& app, AppState& state, bool enabled);
Result<bool> get_overlay_enabled(AppState& state);
// Locked means click-through.
Status set_overlay_passthrough(framework::AppHandle& app, AppState& state, bool enabled);
Status toggle_lock_overlay(framework::AppHandle& app, AppState& state);

Status save_overlay_position(framework::AppHandle& app);
void set_overlay_position(framework::AppHandle& app, int32_t x, int32_t y);
// The window's outer position, [0, 0] when it cannot be read.
framework::PhysicalPosition get_overlay_position(framework::AppHandle& app);
Status set_overlay_corner(framework::AppHandle& app, const std::optional<std::string>& corner);
std::optional<std::string> get_overlay_corner(framework::AppHandle& app);

// The look setters save the value, then announce it to the pages.
Status set_overlay_opacity(framework::AppHandle& app, double opacity);
double get_overlay_opacity(framework::AppHandle& app);
Status set_overlay_icon_size(framework::AppHandle& app, double size);
double get_overlay_icon_size(framework::AppHandle& app);
Status set_overlay_shape(framework::AppHandle& app, const std::string& shape);
std::string get_overlay_shape(framework::AppHandle& app);
Status set_overlay_visualizer(framework::AppHandle& app, const std::string& visualizer);
std::string get_overlay_visualizer(framework::AppHandle& app);
Status set_overlay_border_color(framework::AppHandle& app, const std::string& color);
std::string get_overlay_border_color(framework::AppHandle& app);

}  // namespace tavu::commands

/*
 * Carries out the overlay commands. The enabled and locked flags live both in AppState, behind
 * locks, and in the saved settings. Their setters store the AppState value, save through
 * load_patch_save, then change the window labelled "overlay" if one exists. The look values and
 * the corner live only in the settings: their setters save and announce the value, and their
 * getters reload the settings on every call. Window failures are dropped, so a returned Status
 * reports only the lock or the save.
 */
#include "commands/overlay_commands.h"

#include "commands/command_support.h"
#include "commands/result_json.h"
#include "support/fatal.h"

namespace tavu::commands {
namespace {

// The window is looked up by this label on every call; nothing keeps it between calls.
const std::string kOverlay = "overlay";

// Window operations on a missing window do nothing; their failures are dropped.
template <class Operation>
void with_overlay(framework::AppHandle& app, Operation&& operation) {
  if (auto window = app.get_window(kOverlay)) (void)operation(*window);
}

// Stores the new lock state in AppState and the settings, then applies click-through.
Status apply_overlay_lock(framework::AppHandle& app, AppState& state, std::optional<bool> value) {
  auto locked = state.overlay_locked.lock();
  if (!locked) return lock_failed();
  // None flips the stored value, so true becomes false; a given value replaces the stored one
  // whatever it was.
  const bool new_value = value ? *value : !**locked;
  **locked = new_value;
  // A failed save does not stop click-through from being applied. AppState and the window then
  // hold the new value while the settings keep the old one.
  Status saved = load_patch_save(app, [&](AppConfig& config) { config.overlay_locked = new_value; });
  // Locked means cursor events are ignored, so clicks pass through the overlay.
  with_overlay(app, [&](framework::Window& w) { return w.set_ignore_cursor_events(new_value); });
  return saved;
}

// Broadcasts a look change to every page. Only a failure is logged, written as failure_line
// followed by the error text.
void emit_look(framework::AppHandle& app, const std::string& event, const std::string& payload,
               const std::string& failure_line) {
  auto emitted = app.emit(event, payload);
  if (!emitted) write_stdout_line(failure_line + emitted.error());
}

}  // namespace

Status set_overlay_enabled(framework::AppHandle& app, AppState& state, bool enabled) {
  auto lock = state.overlay_enabled.lock();
  if (!lock) return lock_failed();
  **lock = enabled;
  Status saved = load_patch_save(app, [&](AppConfig& config) { config.overlay_enabled = enabled; });
  // The window is shown when enabled and hidden otherwise; with_overlay drops the Status of show
  // or hide.
  with_overlay(app, [&](framework::Window& w) { return enabled ? w.show() : w.hide(); });
  return saved;
}

// Reads AppState rather than the settings, so it reports the last value set even when that value's
// save failed.
Result<bool> get_overlay_enabled(AppState& state) {
  auto lock = state.overlay_enabled.lock();
  if (!lock) return lock_failed();
  return **lock;
}

Status set_overlay_passthrough(framework::AppHandle& app, AppState& state, bool enabled) {
  return apply_overlay_lock(app, state, enabled);
}

Status toggle_lock_overlay(framework::AppHandle& app, AppState& state) {
  return apply_overlay_lock(app, state, std::nullopt);
}

// Persists where the overlay currently is. With no window, or with a position that cannot be read,
// it saves nothing and still reports success.
Status save_overlay_position(framework::AppHandle& app) {
  auto window = app.get_window(kOverlay);
  if (!window) return {};
  auto position = window->outer_position();
  if (!position) return {};
  return load_patch_save(app, [&](AppConfig& config) {
    config.overlay_position_x = static_cast<double>(position->x);
    config.overlay_position_y = static_cast<double>(position->y);
  });
}

// Moves the window only; the new place is saved only by a later save_overlay_position.
void set_overlay_position(framework::AppHandle& app, int32_t x, int32_t y) {
  with_overlay(app, [&](framework::Window& w) { return w.set_position({x, y}); });
}

framework::PhysicalPosition get_overlay_position(framework::AppHandle& app) {
  auto window = app.get_window(kOverlay);
  if (!window) return {};
  auto position = window->outer_position();
  return position ? *position : framework::PhysicalPosition{};
}

// The corner is saved as given, none included; nothing is shown or announced.
Status set_overlay_corner(framework::AppHandle& app, const std::optional<std::string>& corner) {
  return load_patch_save(app, [&](AppConfig& config) { config.overlay_corner = corner; });
}

std::optional<std::string> get_overlay_corner(framework::AppHandle& app) { return load_config(app).overlay_corner; }

Status set_overlay_opacity(framework::AppHandle& app, double opacity) {
  Status saved = load_patch_save(app, [&](AppConfig& config) { config.overlay_opacity = opacity; });
  // The event is emitted even when the save failed, and a non-finite opacity goes out as null.
  // Unlike the other look setters, success is logged as well as failure.
  auto emitted = app.emit("overlay-opacity-changed", result_json(opacity));
  if (emitted)
    write_stdout_line("Successfully emitted opacity event globally");
  else
    write_stdout_line("Failed to emit opacity event: " + emitted.error());
  return saved;
}

double get_overlay_opacity(framework::AppHandle& app) { return load_config(app).overlay_opacity; }

Status set_overlay_icon_size(framework::AppHandle& app, double size) {
  Status saved = load_patch_save(app, [&](AppConfig& config) { config.overlay_icon_size = size; });
  emit_look(app, "overlay-icon-size-changed", result_json(size), "Failed to emit icon size event: ");
  return saved;
}

double get_overlay_icon_size(framework::AppHandle& app) { return load_config(app).overlay_icon_size; }

Status set_overlay_shape(framework::AppHandle& app, const std::string& shape) {
  Status saved = load_patch_save(app, [&](AppConfig& config) { config.overlay_shape = shape; });
  emit_look(app, "overlay-shape-changed", result_json(shape), "Failed to emit shape event: ");
  return saved;
}

std::string get_overlay_shape(framework::AppHandle& app) { return load_config(app).overlay_shape; }

Status set_overlay_visualizer(framework::AppHandle& app, const std::string& visualizer) {
  Status saved = load_patch_save(app, [&](AppConfig& config) { config.overlay_visualizer_type = visualizer; });
  emit_look(app, "overlay-visualizer-changed", result_json(visualizer), "Failed to emit visualizer event: ");
  return saved;
}

std::string get_overlay_visualizer(framework::AppHandle& app) { return load_config(app).overlay_visualizer_type; }

Status set_overlay_border_color(framework::AppHandle& app, const std::string& color) {
  Status saved = load_patch_save(app, [&](AppConfig& config) { config.overlay_border_color = color; });
  emit_look(app, "overlay-border-color-changed", result_json(color), "Failed to emit border color event: ");
  return saved;
}

std::string get_overlay_border_color(framework::AppHandle& app) { return load_config(app).overlay_border_color; }

}  // namespace tavu::commands

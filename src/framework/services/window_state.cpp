/*
 * Persists window geometry and flags as a JSON object keyed by window label, and moves them
 * between that file and live GTK windows. record_from and json_of convert one record to and from
 * JSON; load_window_states and save_window_states read and atomically write the whole set.
 * save_window_state loads the file, merges in a fresh capture of each given window, and writes it
 * back, so labels not passed in survive. restore_window_state loads the file and applies the entry
 * of one label.
 */
#include "framework/services/window_state.h"

#include <gtk/gtk.h>

#include <nlohmann/json.hpp>

#include "support/atomic_file.h"
#include "support/regular_file.h"

namespace tavu::framework {
namespace {

// A record is taken only when all eight fields are present with the right JSON types; a missing
// key (at) or a wrong type (get) throws a json exception, which makes the whole entry count as
// absent.
std::optional<WindowStateRecord> record_from(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  WindowStateRecord r;
  try {
    r.width = j.at("width").get<int>();
    r.height = j.at("height").get<int>();
    r.x = j.at("x").get<int>();
    r.y = j.at("y").get<int>();
    r.maximized = j.at("maximized").get<bool>();
    r.visible = j.at("visible").get<bool>();
    r.decorated = j.at("decorated").get<bool>();
    r.fullscreen = j.at("fullscreen").get<bool>();
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return r;
}

nlohmann::json json_of(const WindowStateRecord& r) {
  return {{"width", r.width},
          {"height", r.height},
          {"x", r.x},
          {"y", r.y},
          {"maximized", r.maximized},
          {"visible", r.visible},
          {"decorated", r.decorated},
          {"fullscreen", r.fullscreen}};
}

}  // namespace

Result<WindowStates> load_window_states(const std::filesystem::path& file) {
  std::error_code ec;
  // An error while checking for the file is also treated as no file, so the result is an empty set
  // rather than an error.
  if (!std::filesystem::exists(file, ec)) return WindowStates{};
  auto text = read_regular_file(file);
  if (!text) return make_error("cannot read " + file.string());
  // Parsing without exceptions yields a discarded value on malformed text, which is then reported
  // as an error together with a valid non-object document.
  auto j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return make_error("the window state file " + file.string() + " is not a JSON object");
  WindowStates states;
  for (const auto& [label, value] : j.items())
    if (auto record = record_from(value)) states[label] = *record;
  return states;
}

Status save_window_states(const std::filesystem::path& file, const WindowStates& states) {
  nlohmann::json j = nlohmann::json::object();
  for (const auto& [label, record] : states) j[label] = json_of(record);
  return write_file_atomically(file, j.dump());
}

WindowStateRecord capture_window_state(GtkWindow* window, const WindowStateRecord* previous) {
  WindowStateRecord r;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  // An unrealized window has no GdkWindow yet; its state is then taken as zero, that is, neither
  // maximized nor full screen.
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
  r.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
  r.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
  r.visible = gtk_widget_get_visible(GTK_WIDGET(window));
  r.decorated = gtk_window_get_decorated(window);
  // Keeping the previous geometry stores the restored size, not the screen-filling one. With no
  // previous entry the current, maximized size is stored.
  if ((r.maximized || r.fullscreen) && previous) {
    r.width = previous->width;
    r.height = previous->height;
    r.x = previous->x;
    r.y = previous->y;
  } else {
    gtk_window_get_size(window, &r.width, &r.height);
    gtk_window_get_position(window, &r.x, &r.y);
  }
  return r;
}

void apply_window_state(GtkWindow* window, const WindowStateRecord& state) {
  gtk_window_set_decorated(window, state.decorated);
  // Width and height of 0, the record defaults, never reach gtk_window_resize.
  if (gtk_window_get_resizable(window) && state.width > 0 && state.height > 0)
    gtk_window_resize(window, state.width, state.height);
  // The position is applied even when it is 0,0, since that is a valid position.
  gtk_window_move(window, state.x, state.y);
  // Size and position are set before maximizing and going full screen, so they become the geometry
  // the window returns to when it leaves those states.
  if (state.maximized)
    gtk_window_maximize(window);
  else
    gtk_window_unmaximize(window);
  if (state.fullscreen)
    gtk_window_fullscreen(window);
  else
    gtk_window_unfullscreen(window);
  // A window saved as hidden is not hidden here; it keeps whatever visibility it already has.
  if (state.visible) gtk_widget_show(GTK_WIDGET(window));
}

Status save_window_state(const std::filesystem::path& config_dir,
                         const std::vector<std::pair<std::string, GtkWindow*>>& windows) {
  const auto file = config_dir / kWindowStateFile;
  auto states = load_window_states(file);
  // If the file cannot be read or is not a JSON object, the merge starts empty, and the entries of
  // labels not passed in are lost when the file is rewritten.
  WindowStates merged = states ? *states : WindowStates{};
  for (const auto& [label, window] : windows) {
    auto it = merged.find(label);
    // The previous entry of the same label is looked up before it is replaced, so
    // capture_window_state can keep its geometry while the window is maximized.
    merged[label] = capture_window_state(window, it == merged.end() ? nullptr : &it->second);
  }
  return save_window_states(file, merged);
}

void restore_window_state(const std::filesystem::path& config_dir, const std::string& label, GtkWindow* window) {
  auto states = load_window_states(config_dir / kWindowStateFile);
  // A load error leaves the window as created, just like a label with no entry.
  if (!states) return;
  auto it = states->find(label);
  if (it != states->end()) apply_window_state(window, it->second);
}

}  // namespace tavu::framework

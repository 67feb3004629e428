#pragma once
// Window-state persistence: every window's size, position, maximized, visible, decorations and
// full-screen state in ".window-state.json" in the application configuration folder.
//
// File: {"main": {"width": 800, "height": 600, "x": 10, "y": 20, "maximized": false,
//        "visible": true, "decorated": true, "fullscreen": false}, "overlay": {...}}
// Sizes and positions are in GTK's logical pixels; size and position are those of the window
// before it was maximized or made full screen.

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/result.h"

typedef struct _GtkWindow GtkWindow;

namespace tavu::framework {

inline constexpr const char* kWindowStateFile = ".window-state.json";

struct WindowStateRecord {
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  bool maximized = false;
  bool visible = false;
  bool decorated = true;
  bool fullscreen = false;
  bool operator==(const WindowStateRecord&) const = default;
};
using WindowStates = std::map<std::string, WindowStateRecord>;

// A missing file is an empty set; entries that do not read as a record are skipped.
Result<WindowStates> load_window_states(const std::filesystem::path& file);
Status save_window_states(const std::filesystem::path& file, const WindowStates& states);

// The state of a GTK window now. While it is maximized or full screen the size and position of
// `previous` are kept.
WindowStateRecord capture_window_state(GtkWindow* window, const WindowStateRecord* previous);

// Applies a saved state to a window that has just been created. A saved visible window is shown;
// a window saved hidden is left as its configuration made it (a program that lives in the tray
// is hidden when it quits, and must not start without a window). A window the user cannot
// resize keeps its configured size.
void apply_window_state(GtkWindow* window, const WindowStateRecord& state);

// What the framework calls: at exit, save every window (entries of other labels are kept);
// when a window is created, restore it from the file (nothing when it has no entry).
Status save_window_state(const std::filesystem::path& config_dir,
                         const std::vector<std::pair<std::string, GtkWindow*>>& windows);
void restore_window_state(const std::filesystem::path& config_dir, const std::string& label, GtkWindow* window);

}  // namespace tavu::framework

#pragma once
// The application handle: everything the program needs of the web-view application framework.
// Subsystems reach windows, tray, events, shortcuts, state and the run-time only through it.
//
// Threading: operations without a result may be called from any thread; off the event loop
// they are queued to it and never wait (so no caller can deadlock with the loop). Operations
// with a result run on the event loop and wait for it when called from another thread.
// Window and tray operations that answer only a Status (show, set_icon, ...) and emit count
// as without a result; the lookups get_window, tray_by_id, default_window_icon and state
// never wait for the loop. A hotkey release thread relies on this: it runs a whole mute
// change off the loop while a press on the loop may be waiting for that report to end.

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/image.h"
#include "support/fatal.h"
#include "support/result.h"

namespace tavu::framework {

class AppHandle;
class Runtime;

struct PhysicalPosition {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

// The largest icon size a window manager is given; a window icon is handed over at the usual
// sizes up to this one that it does not exceed, scaled on every set_icon.
inline constexpr uint32_t kWindowIconSize = 128;

class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status set_focus() = 0;
  virtual Status set_icon(const Image& icon) = 0;
  virtual Status set_shadow(bool enabled) = 0;
  virtual Status set_ignore_cursor_events(bool ignore) = 0;
  virtual Status set_position(PhysicalPosition position) = 0;
  virtual Result<PhysicalPosition> outer_position() = 0;
};

// A report of a window to the window-event handler.
struct WindowEvent {
  enum class Kind { close_requested, destroyed, focused, moved, resized, other };
  Kind kind = Kind::other;
  bool close_prevented = false;
  void prevent_close() { close_prevented = true; }
};
using WindowEventHandler = std::function<void(Window&, WindowEvent&)>;

// Tray icon and its menu.
struct MenuItem {
  std::string id;
  std::string text;
  bool enabled = true;
};
struct MenuEvent {
  std::string id;
};
enum class MouseButton { left, right, middle };
enum class MouseButtonState { up, down };
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave };
  Kind kind = Kind::click;
  MouseButton button = MouseButton::left;
  MouseButtonState state = MouseButtonState::up;
};

// The size of the tray's icon; a larger image is scaled down on every set_icon.
inline constexpr uint32_t kTrayIconSize = 64;

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  virtual const std::string& id() const = 0;
  virtual AppHandle& app() = 0;
  virtual Status set_icon(const Image& icon) = 0;
};

struct TrayConfig {
  std::string id;
  Image icon;
  std::optional<std::string> tooltip;
  bool show_menu_on_left_click = true;
  std::vector<MenuItem> menu;
  std::function<void(AppHandle&, const MenuEvent&)> on_menu_event;
  std::function<void(TrayIcon&, const TrayIconEvent&)> on_icon_event;
};

// Global shortcuts: an accelerator text parsed into modifiers and a key.
enum Modifier : uint32_t {
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};
struct Shortcut {
  uint32_t modifiers = 0;
  std::string key;  // the key's canonical name, e.g. "M", "F9", "Space", "Digit1"
  bool operator==(const Shortcut&) const = default;
};
enum class ShortcutState { pressed, released };
using ShortcutHandler = std::function<void(AppHandle&, const Shortcut&, ShortcutState)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  virtual Result<Shortcut> parse(const std::string& accelerator) = 0;
  virtual Status register_shortcut(const Shortcut& shortcut) = 0;
  virtual Status unregister_shortcut(const Shortcut& shortcut) = 0;
  virtual bool is_registered(const Shortcut& shortcut) = 0;
};

// A page's call of a program command, as the bridge hands it to the command handler.
struct InvokeBody {
  enum class Kind { json, raw };
  Kind kind = Kind::json;
  std::string data;  // JSON text of the arguments, or the raw bytes
};
struct Invoke {
  std::string command;
  InvokeBody body;
  std::string window_label;
  std::function<void(std::string json)> resolve;  // JSON text of the result
  std::function<void(std::string json)> reject;   // JSON text of the error (a string)
};
using InvokeHandler = std::function<bool(AppHandle&, Invoke&)>;

struct AppInfo {
  std::string name;        // "Tavu"
  std::string version;     // "0.1.0"
  std::string identifier;  // "com.dovane.tavu"
};

class AppHandle : public std::enable_shared_from_this<AppHandle> {
 public:
  virtual ~AppHandle() = default;

  std::shared_ptr<AppHandle> shared() { return shared_from_this(); }

  // Events to the pages; the payload is JSON text ("null", "0.25", "\"circle\"").
  virtual Status emit(const std::string& event, const std::string& payload_json) = 0;
  virtual Status emit_to(const std::string& window_label, const std::string& event,
                         const std::string& payload_json) = 0;

  // None when no window has that label.
  virtual std::shared_ptr<Window> get_window(const std::string& label) = 0;
  virtual Image default_window_icon() = 0;

  virtual Status build_tray(TrayConfig config) = 0;
  virtual std::shared_ptr<TrayIcon> tray_by_id(const std::string& id) = 0;

  virtual GlobalShortcuts& global_shortcuts() = 0;

  virtual void exit(int code) = 0;
  virtual bool on_event_loop() const = 0;
  virtual void post_to_event_loop(std::function<void()> work) = 0;
  // Runs `work` on the event loop and waits for it (directly when already on it).
  virtual void run_on_event_loop(std::function<void()> work) = 0;

  virtual Runtime& runtime() = 0;

  virtual const AppInfo& info() const = 0;
  // The per-user application configuration folder (XDG config home + identifier on Linux,
  // roaming application data + identifier on Windows); none when it cannot be resolved.
  virtual std::optional<std::filesystem::path> app_config_dir() const = 0;

  // Managed state, keyed by type; registered once, never replaced.
  template <class T>
  bool manage(std::shared_ptr<T> state) {
    std::lock_guard lock(state_mutex_);
    return states_.emplace(std::type_index(typeid(T)), std::move(state)).second;
  }
  template <class T>
  std::shared_ptr<T> try_state() {
    std::lock_guard lock(state_mutex_);
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }
  // A missing state is a fatal stop of the caller, naming the type.
  template <class T>
  T& state(const char* type_name) {
    auto found = try_state<T>();
    if (!found) fatal(std::string("state() called before manage() for ") + type_name);
    return *found;
  }

 protected:
  // An implementation calls this first in its destructor: managed state may hold objects of the
  // run-time's executor (channels, timers), which must go while the run-time still exists.
  void release_states() {
    std::map<std::type_index, std::any> released;
    std::lock_guard lock(state_mutex_);
    released.swap(states_);
  }

 private:
  std::mutex state_mutex_;
  std::map<std::type_index, std::any> states_;
};

}  // namespace tavu::framework

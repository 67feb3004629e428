#pragma once
// The tray icon. With a StatusNotifierWatcher on the session bus it is a StatusNotifierItem with
// a com.canonical.dbusmenu menu, so the host's left click (Activate) is reported; without one it
// falls back to an XEmbed status icon.
//
// Build it on the event loop. Menu and icon reports are delivered on the event loop; set_icon may
// be called from any thread and never waits for the loop.

#include <memory>
#include <string>

#include "framework/app_handle.h"
#include "support/result.h"

namespace tavu::framework {

enum class TrayBackend { status_notifier, xembed };

class SystemTrayIcon : public TrayIcon {
 public:
  virtual TrayBackend backend() const = 0;
  // The item's well-known name on the session bus (empty for the XEmbed fallback).
  virtual std::string bus_name() const = 0;
};

Result<std::shared_ptr<SystemTrayIcon>> make_tray_icon(AppHandle& app, TrayConfig config);

// The item's object path and its menu's object path on the session bus.
inline constexpr const char* kTrayItemPath = "/StatusNotifierItem";
inline constexpr const char* kTrayMenuPath = "/MenuBar";

}  // namespace tavu::framework

#pragma once
// The two tray implementations behind make_tray_icon.

#include <gio/gio.h>

#include <memory>

#include "framework/tray/tray.h"

namespace tavu::framework {

// Fails, saying why, when the item cannot be put on the bus or the watcher refuses it.
Result<std::shared_ptr<SystemTrayIcon>> make_status_notifier_icon(AppHandle& app, const TrayConfig& config,
                                                                  GDBusConnection* bus);
// Fails, saying why, when GTK cannot make the status icon.
Result<std::shared_ptr<SystemTrayIcon>> make_xembed_icon(AppHandle& app, const TrayConfig& config);

bool valid_image(const Image& image);

}  // namespace tavu::framework

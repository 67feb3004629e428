#pragma once
// The two tray implementations behind make_tray_icon.

#include <gio/gio.h>

#include <memory>

#include "framework/tray/tray.h"

namespace tavu::framework {

// None when the item cannot be put on the bus or the watcher refuses it.
std::shared_ptr<SystemTrayIcon> make_status_notifier_icon(AppHandle& app, const TrayConfig& config,
                                                          GDBusConnection* bus);
std::shared_ptr<SystemTrayIcon> make_xembed_icon(AppHandle& app, const TrayConfig& config);

bool valid_image(const Image& image);

}  // namespace tavu::framework

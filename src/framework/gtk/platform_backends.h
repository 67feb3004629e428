#pragma once
// The tray and global-shortcut backends of this platform, when the build has them.

#include "framework/gtk/app.h"

namespace tavu::framework::gtk {

TrayFactory platform_tray_factory();
ShortcutsFactory platform_shortcuts_factory();

}  // namespace tavu::framework::gtk

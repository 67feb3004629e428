#include "framework/gtk/platform_backends.h"

#if TAVU_HAVE_TRAY
#include "framework/tray/tray.h"
#endif
#if TAVU_HAVE_SHORTCUTS
#include "framework/shortcuts/x11_shortcuts.h"
#endif

namespace tavu::framework::gtk {

TrayFactory platform_tray_factory() {
#if TAVU_HAVE_TRAY
  return [](AppHandle& app, TrayConfig config) -> Result<std::shared_ptr<TrayIcon>> {
    auto made = make_tray_icon(app, std::move(config));
    if (!made) return make_error(made.error());
    return std::shared_ptr<TrayIcon>(made.value());
  };
#else
  return {};
#endif
}

ShortcutsFactory platform_shortcuts_factory() {
#if TAVU_HAVE_SHORTCUTS
  return [](AppHandle& app, ShortcutHandler handler) { return make_x11_shortcuts(app, std::move(handler)); };
#else
  return {};
#endif
}

}  // namespace tavu::framework::gtk

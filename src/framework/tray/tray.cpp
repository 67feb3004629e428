/*
 * Builds the tray icon. make_tray_icon checks the config's id and icon, then asks the session bus
 * whether a StatusNotifierWatcher owns its name. When one does, it builds a StatusNotifierItem;
 * when none does or any step fails, it tries the XEmbed icon. When both fail, the error names both
 * reasons.
 */
#include "framework/tray/tray.h"

#include <string>
#include <utility>

#include "framework/glib_owners.h"
#include "framework/tray/tray_backends.h"

namespace tavu::framework {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// Whether a StatusNotifierWatcher owns its name; fails with the D-Bus error of the question.
Result<bool> watcher_running(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
  if (!reply) return make_error("NameHasOwner failed: " + take_error_message(error, "no reply"));
  gboolean has_owner = FALSE;
  g_variant_get(reply.get(), "(b)", &has_owner);
  return has_owner != FALSE;
}

// The StatusNotifierItem on the session bus, or why there is none.
Result<std::shared_ptr<SystemTrayIcon>> status_notifier_icon(AppHandle& app, const TrayConfig& config) {
  GError* error = nullptr;
  // The reference from g_bus_get_sync is dropped on return; make_status_notifier_icon's
  // constructor takes a reference of its own with g_object_ref.
  const GObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!bus) return make_error("no session bus: " + take_error_message(error, "unknown error"));
  auto running = watcher_running(bus.get());
  if (!running) return make_error(running.error());
  // With no watcher the item is not even exported: make_tray_icon then tries the XEmbed fallback.
  if (!*running) return make_error(std::string("no ") + kWatcherName + " on the session bus");
  return make_status_notifier_icon(app, config, bus.get());
}

}  // namespace

bool valid_image(const Image& image) {
  // The byte count must be exactly four per pixel: a 2×3 image needs 24 bytes. The product is
  // taken in std::size_t, not int.
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

Result<std::shared_ptr<SystemTrayIcon>> make_tray_icon(AppHandle& app, TrayConfig config) {
  if (config.id.empty()) return make_error("a tray icon needs an id");
  if (!valid_image(config.icon)) return make_error("the tray icon image is not a valid RGBA image");
  auto icon = status_notifier_icon(app, config);
  if (icon) return icon;
  auto fallback = make_xembed_icon(app, config);
  if (fallback) return fallback;
  // Both reasons are kept, e.g. "...StatusNotifierItem: no org.kde.StatusNotifierWatcher on the
  // session bus; XEmbed: ...".
  return make_error("the tray icon could not be created: StatusNotifierItem: " + icon.error() +
                    "; XEmbed: " + fallback.error());
}

}  // namespace tavu::framework

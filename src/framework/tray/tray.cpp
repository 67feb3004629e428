#include "framework/tray/tray.h"

#include "framework/tray/tray_backends.h"

namespace tavu::framework {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

bool watcher_running(GDBusConnection* bus) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "NameHasOwner",
                                                g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                                                G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  gboolean has_owner = FALSE;
  g_variant_get(reply, "(b)", &has_owner);
  g_variant_unref(reply);
  return has_owner;
}

}  // namespace

bool valid_image(const Image& image) {
  return image.width > 0 && image.height > 0 &&
         image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

Result<std::shared_ptr<SystemTrayIcon>> make_tray_icon(AppHandle& app, TrayConfig config) {
  if (config.id.empty()) return make_error("a tray icon needs an id");
  if (!valid_image(config.icon)) return make_error("the tray icon image is not a valid RGBA image");
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  g_clear_error(&error);
  std::shared_ptr<SystemTrayIcon> icon;
  if (bus && watcher_running(bus)) icon = make_status_notifier_icon(app, config, bus);
  if (bus) g_object_unref(bus);
  if (!icon) icon = make_xembed_icon(app, config);
  if (!icon) return make_error("the tray icon could not be created");
  return icon;
}

}  // namespace tavu::framework

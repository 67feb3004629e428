/*
 * Builds the factories that the GTK application uses for its tray, global shortcuts, services and
 * script dialogs. Each returns a lambda that runs later with the application handle and context.
 * Lambdas that need GTK specifics downcast the handle to GtkApp, or look windows up by label
 * through parent_window so that dialogs attach to the caller's window. Paths to the running
 * executable come from executable(), which yields an empty path when none is known.
 */
#include "framework/gtk/platform_backends.h"

#include "framework/desktop_session.h"
#include "framework/gtk/event_service.h"
#include "framework/gtk/gtk_app.h"
#include "framework/gtk/gtk_window.h"
#include "framework/gtk/window_service.h"
#include "framework/services/app_service.h"
#include "framework/services/autostart.h"
#include "framework/services/dialog.h"
#include "framework/services/opener.h"
#include "framework/services/process.h"
#include "framework/services/updater.h"
#include "framework/shortcuts/portal_shortcuts.h"
#include "framework/shortcuts/x11_shortcuts.h"
#include "framework/tray/tray.h"
#include "support/fatal.h"

namespace tavu::framework::gtk {
namespace {

// Null when no window has the label, the window is not a GtkAppWindow, or it is closed and its
// widget is already gone.
GtkWindow* parent_window(AppHandle& app, const std::string& label) {
  auto window = std::dynamic_pointer_cast<GtkAppWindow>(app.get_window(label));
  return window && !window->closed() ? window->gtk_window() : nullptr;
}

// The running executable; an empty path when /proc does not tell (the services then report errors).
std::filesystem::path executable() {
  auto exe = running_executable();
  return exe ? *exe : std::filesystem::path{};
}

}  // namespace

TrayFactory platform_tray_factory() {
  return [](AppHandle& app, TrayConfig config) -> Result<std::shared_ptr<TrayIcon>> {
    auto made = make_tray_icon(app, std::move(config));
    // Converts the error to the factory's result type and wraps the made icon in a shared pointer.
    if (!made) return make_error(made.error());
    return std::shared_ptr<TrayIcon>(made.value());
  };
}

// On Wayland a key grab through XWayland sees keys only while an X11 window has focus: there the
// desktop portal is the way, and without it registrations fail with a reason.
ShortcutsFactory platform_shortcuts_factory() {
  return [](AppHandle& app, ShortcutHandler handler) -> Result<std::unique_ptr<GlobalShortcuts>> {
    if (!wayland_session()) return make_x11_shortcuts(app, std::move(handler));
    auto portal = make_portal_shortcuts(app, std::move(handler));
    if (portal) return portal;
    // The portal's reason goes to stderr. The factory still returns an object rather than an
    // error, so startup goes on and only registrations fail.
    write_stderr_line("Global shortcuts are unavailable: " + portal.error());
    return make_unavailable_shortcuts(
        "this Wayland session offers no global shortcuts: the desktop portal has no GlobalShortcuts interface");
  };
}

ServiceFactory app_service_factory() {
  return [](AppHandle&, const Context& context) -> std::shared_ptr<Service> {
    return make_app_service(context.info, context.bundle_type);
  };
}

ServiceFactory event_service_factory() {
  return [](AppHandle& app, const Context&) -> std::shared_ptr<Service> {
    auto* gtk_app = dynamic_cast<GtkApp*>(&app);
    // Null when the handle is not the GTK application, so no event service is made.
    return gtk_app ? std::make_shared<EventService>(*gtk_app) : nullptr;
  };
}

ServiceFactory window_service_factory() {
  return [](AppHandle& app, const Context&) -> std::shared_ptr<Service> {
    auto* gtk_app = dynamic_cast<GtkApp*>(&app);
    return gtk_app ? std::make_shared<WindowService>(*gtk_app) : nullptr;
  };
}

ServiceFactory autostart_service_factory() {
  return [](AppHandle&, const Context& context) -> std::shared_ptr<Service> {
    return make_autostart_service(context.info.name, executable());
  };
}

ServiceFactory opener_service_factory() {
  return [](AppHandle&, const Context&) -> std::shared_ptr<Service> { return make_opener_service(); };
}

ServiceFactory dialog_service_factory() {
  return [](AppHandle& app, const Context&) -> std::shared_ptr<Service> {
    // The lambda holds the application handle by reference, so the handle must outlive the dialog
    // service. The window is looked up on each call, so a window opened later is found.
    return make_dialog_service([&app](const std::string& label) { return parent_window(app, label); });
  };
}

ServiceFactory updater_service_factory() {
  return [](AppHandle&, const Context& context) -> std::shared_ptr<Service> {
    UpdaterConfig config;
    // Reads plugins.updater; a missing entry gives no endpoints and an empty key. Non-string
    // endpoints are skipped: ["a", 3, "b"] gives a and b.
    const nlohmann::json entry = context.plugins.value("updater", nlohmann::json::object());
    for (const auto& endpoint : entry.value("endpoints", nlohmann::json::array())) {
      if (endpoint.is_string()) config.endpoints.push_back(endpoint.get<std::string>());
    }
    config.pubkey = entry.value("pubkey", std::string());
    return make_updater_service(std::move(config), context.info.version, executable());
  };
}

ServiceFactory process_service_factory() {
  return [](AppHandle& app, const Context&) -> std::shared_ptr<Service> {
    auto* gtk_app = dynamic_cast<GtkApp*>(&app);
    // The hook saves the window states through the GTK application; with another handle type,
    // gtk_app is null and the hook does nothing.
    return make_process_service(executable(), [gtk_app] {
      if (gtk_app) gtk_app->save_window_states();
    });
  };
}

ScriptDialogHandler native_script_dialogs() {
  return [](AppHandle& app, const ScriptDialog& dialog, std::function<void(bool)> done) {
    MessageBox box;
    box.title = app.info().name;
    box.message = dialog.message;
    // Only a confirm gets a Cancel button; an alert keeps the box's default buttons.
    if (dialog.kind == ScriptDialog::Kind::confirm) box.reject_label = "Cancel";
    show_message_box(parent_window(app, dialog.window_label), box, std::move(done));
  };
}

}  // namespace tavu::framework::gtk

#pragma once
// The GTK 3 + WebKitGTK application: configured in order with a builder, then run on the main
// thread with the embedded application context.

#include <functional>
#include <memory>
#include <vector>

#include "framework/app_handle.h"
#include "framework/context.h"
#include "framework/service.h"

namespace tavu::framework::gtk {

// Makes a service once the application exists (on the event loop, before the windows are created).
using ServiceFactory = std::function<std::shared_ptr<Service>(AppHandle& app, const Context& context)>;
using SetupStep = std::function<Status(AppHandle& app)>;
using TrayFactory = std::function<Result<std::shared_ptr<TrayIcon>>(AppHandle& app, TrayConfig config)>;
using ShortcutsFactory =
    std::function<Result<std::unique_ptr<GlobalShortcuts>>(AppHandle& app, ShortcutHandler handler)>;

// A page's alert() or confirm(); the answer is whether the user accepted (ignored for alert).
struct ScriptDialog {
  enum class Kind { alert, confirm };
  Kind kind = Kind::alert;
  std::string message;
  std::string window_label;
};
// Answers a page's dialog by calling `done` once, on the event loop; the page waits until then.
using ScriptDialogHandler =
    std::function<void(AppHandle& app, const ScriptDialog& dialog, std::function<void(bool accepted)> done)>;

struct AppParts {
  std::vector<ServiceFactory> services;
  WindowEventHandler window_event_handler;
  ShortcutsFactory shortcuts_factory;
  ShortcutHandler shortcut_handler;
  bool shortcuts_enabled = false;
  TrayFactory tray_factory;
  ScriptDialogHandler script_dialogs;
  bool link_handler = false;
  bool window_state = false;
  bool page_automation = false;
  SetupStep setup;
  InvokeHandler invoke_handler;
};

class AppBuilder {
 public:
  // Starts with the services every application has: "app", "event" and "window".
  AppBuilder();

  // The platform's framework services, in the order the program registers them.
  // "autostart": an XDG autostart entry that starts this executable without arguments.
  AppBuilder& launch_at_login();
  // "opener", and the link handler of "main": a click on a link away from the application opens it
  // outside, through open_url.
  AppBuilder& opener();
  // The same with another service answering "opener" (tests).
  AppBuilder& opener(std::shared_ptr<Service> service);
  // Every window's size, position, maximized, visible, decorations and full-screen state, in
  // ".window-state.json" of the configuration folder: restored when the window is created, saved
  // when the application exits or restarts.
  AppBuilder& window_state();
  // "dialog", and native message boxes for the pages' alert() and confirm().
  AppBuilder& dialogs();
  // "updater", with the "updater" entry of the context's plug-in configuration.
  AppBuilder& updater();
  // "process": restart.
  AppBuilder& restart();

  // Services the pages call as "plugin:NAME|OPERATION", in the order they are set up.
  AppBuilder& service(ServiceFactory make);
  AppBuilder& service(std::shared_ptr<Service> service);
  AppBuilder& on_window_event(WindowEventHandler handler);
  // The global-shortcut service; no shortcut is registered up front.
  AppBuilder& global_shortcuts(ShortcutHandler handler);
  // The native answer to the pages' alert() and confirm().
  AppBuilder& script_dialogs(ScriptDialogHandler handler);
  // Page automation (WebDriver), for test entry points only: the program itself never turns it on.
  // Start the process with WEBKIT_INSPECTOR_SERVER=HOST:PORT and point
  // `WebKitWebDriver --target=HOST:PORT` at it.
  AppBuilder& page_automation();
  // Runs once on the event loop after the windows exist and before any other event.
  AppBuilder& setup(SetupStep step);
  AppBuilder& invoke_handler(InvokeHandler handler);

  // Backends of the tray and the global shortcuts (the platform's by default).
  AppBuilder& tray_backend(TrayFactory factory);
  AppBuilder& shortcuts_backend(ShortcutsFactory factory);

  // Initialises GTK, creates the configured windows, runs the setup step and then the event loop
  // on the calling (main) thread until exit() is asked for. Returns the exit code, or an error when
  // the application cannot be built or its setup step fails.
  Result<int> run(Context context);

 private:
  AppParts parts_;
};

}  // namespace tavu::framework::gtk

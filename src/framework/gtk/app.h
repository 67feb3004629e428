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
using ScriptDialogHandler = std::function<bool(AppHandle& app, const ScriptDialog& dialog)>;

struct AppParts {
  std::vector<ServiceFactory> services;
  WindowEventHandler window_event_handler;
  ShortcutsFactory shortcuts_factory;
  ShortcutHandler shortcut_handler;
  bool shortcuts_enabled = false;
  TrayFactory tray_factory;
  ScriptDialogHandler script_dialogs;
  SetupStep setup;
  InvokeHandler invoke_handler;
};

class AppBuilder {
 public:
  AppBuilder();

  // Services the pages call as "plugin:NAME|OPERATION", in the order they are set up.
  AppBuilder& service(ServiceFactory make);
  AppBuilder& service(std::shared_ptr<Service> service);
  AppBuilder& on_window_event(WindowEventHandler handler);
  // The global-shortcut service; no shortcut is registered up front.
  AppBuilder& global_shortcuts(ShortcutHandler handler);
  // The native answer to the pages' alert() and confirm().
  AppBuilder& script_dialogs(ScriptDialogHandler handler);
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

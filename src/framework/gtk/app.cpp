/*
 * AppBuilder gathers everything an application is made of into one AppParts value and hands it to
 * a GtkApp when run is called. Each service method appends a factory, and the factories later run
 * in the order they were added. The other methods set a flag or replace a handler, so when one is
 * called twice, the second call wins. Because run moves the parts away, the builder holds nothing
 * afterwards.
 */
#include "framework/gtk/app.h"

#include "framework/gtk/gtk_app.h"
#include "framework/gtk/platform_backends.h"

namespace tavu::framework::gtk {

AppBuilder::AppBuilder() {
  // These platform backends are only defaults; tray_backend and shortcuts_backend replace them.
  parts_.tray_factory = platform_tray_factory();
  parts_.shortcuts_factory = platform_shortcuts_factory();
  // The three core services come first, so they are set up before any service the program adds.
  service(app_service_factory()).service(event_service_factory()).service(window_service_factory());
}

AppBuilder& AppBuilder::launch_at_login() { return service(autostart_service_factory()); }

AppBuilder& AppBuilder::opener() {
  // The flag only turns on the link handler; the service is added like any other.
  parts_.link_handler = true;
  return service(opener_service_factory());
}

AppBuilder& AppBuilder::opener(std::shared_ptr<Service> service) {
  parts_.link_handler = true;
  return this->service(std::move(service));
}

AppBuilder& AppBuilder::window_state() {
  parts_.window_state = true;
  return *this;
}

AppBuilder& AppBuilder::dialogs() {
  // This and script_dialogs() set the same handler, so whichever of the two is called later
  // decides how alert() and confirm() are answered.
  parts_.script_dialogs = native_script_dialogs();
  return service(dialog_service_factory());
}

AppBuilder& AppBuilder::updater() { return service(updater_service_factory()); }

AppBuilder& AppBuilder::restart() { return service(process_service_factory()); }

AppBuilder& AppBuilder::service(ServiceFactory make) {
  parts_.services.push_back(std::move(make));
  return *this;
}

AppBuilder& AppBuilder::service(std::shared_ptr<Service> service) {
  // The factory ignores the app and the context and returns the same instance each time it is
  // called.
  return this->service([service = std::move(service)](AppHandle&, const Context&) { return service; });
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
  parts_.window_event_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::global_shortcuts(ShortcutHandler handler) {
  // Once enabled, run fails when no shortcuts factory is set or when that factory fails.
  parts_.shortcuts_enabled = true;
  parts_.shortcut_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::script_dialogs(ScriptDialogHandler handler) {
  parts_.script_dialogs = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::page_automation() {
  parts_.page_automation = true;
  return *this;
}

AppBuilder& AppBuilder::setup(SetupStep step) {
  parts_.setup = std::move(step);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  parts_.invoke_handler = std::move(handler);
  return *this;
}

AppBuilder& AppBuilder::tray_backend(TrayFactory factory) {
  parts_.tray_factory = std::move(factory);
  return *this;
}

AppBuilder& AppBuilder::shortcuts_backend(ShortcutsFactory factory) {
  parts_.shortcuts_factory = std::move(factory);
  return *this;
}

Result<int> AppBuilder::run(Context context) {
  // The parts are moved into the application, so later builder calls act on an emptied AppParts.
  auto app = std::make_shared<GtkApp>(std::move(context), std::move(parts_));
  return app->run();
}

}  // namespace tavu::framework::gtk

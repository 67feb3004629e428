#pragma once
// The platform's tray, global shortcuts and framework services, made for the GTK application.

#include "framework/gtk/app.h"

namespace tavu::framework::gtk {

TrayFactory platform_tray_factory();
ShortcutsFactory platform_shortcuts_factory();

// "app", "event" and "window": the services every application has.
ServiceFactory app_service_factory();
ServiceFactory event_service_factory();
ServiceFactory window_service_factory();

ServiceFactory autostart_service_factory();
ServiceFactory opener_service_factory();
ServiceFactory dialog_service_factory();
ServiceFactory updater_service_factory();
ServiceFactory process_service_factory();
// Native message boxes, modal to the page's window.
ScriptDialogHandler native_script_dialogs();

}  // namespace tavu::framework::gtk

#pragma once
// The handlers the framework calls for the global hotkey, the tray and window events.

#include "framework/app_handle.h"

namespace tavu {

// Any report of a registered shortcut counts while a hotkey text is stored.
void on_global_shortcut(framework::AppHandle& app, const framework::Shortcut& shortcut, framework::ShortcutState state);
void on_tray_menu_event(framework::AppHandle& app, const framework::MenuEvent& event);
void on_tray_icon_event(framework::TrayIcon& tray, const framework::TrayIconEvent& event);
// Another start of the program: the running one shows its main window.
void on_second_start(framework::AppHandle& app);
// The close of "main" only hides it; every other window closes normally.
void hide_main_on_close(framework::Window& window, framework::WindowEvent& event);

}  // namespace tavu

/*
 * Routes the framework's hotkey, tray, second-start and window-close events. Mute actions go to
 * the mute controller, and the other events show the "main" window, hide it, or quit the program.
 */
#include "lib/handlers.h"

#include "lib/app_state.h"
#include "lib/mute_controller.h"

namespace tavu {

namespace {

// A missing "main" window is ignored, as are failures of the three calls. Unminimizing comes
// first, so a minimised window is restored before it is shown and focused.
void show_main_window(framework::AppHandle& app) {
  auto main = app.get_window("main");
  if (!main) return;
  (void)main->unminimize();
  (void)main->show();
  (void)main->set_focus();
}

}  // namespace

// The reported shortcut is not compared with anything. Only a stored hotkey text matters. A
// release passes pressed=false, which decide_mute ignores unless push-to-talk is on.
void on_global_shortcut(framework::AppHandle& app, const framework::Shortcut&, framework::ShortcutState state) {
  bool hotkey_stored = app_state(app).hotkey.lock_or_fatal()->has_value();
  if (!hotkey_stored) return;
  handle_mute_hotkey(app, state == framework::ShortcutState::pressed);
}

// Menu ids other than these three do nothing.
void on_tray_menu_event(framework::AppHandle& app, const framework::MenuEvent& event) {
  if (event.id == "toggle_mute") {
    handle_mute_hotkey(app, true);
  } else if (event.id == "quit") {
    app.exit(0);
  } else if (event.id == "show") {
    show_main_window(app);
  }
}

void on_tray_icon_event(framework::TrayIcon& tray, const framework::TrayIconEvent& event) {
  // Both the press and the release of a left click count.
  if (event.kind == framework::TrayIconEvent::Kind::click && event.button == framework::MouseButton::left)
    show_main_window(tray.app());
}

void on_second_start(framework::AppHandle& app) { show_main_window(app); }

// For "main", hiding plus prevent_close keeps the window alive, so the tray or a second start can
// show it again.
void hide_main_on_close(framework::Window& window, framework::WindowEvent& event) {
  if (event.kind != framework::WindowEvent::Kind::close_requested || window.label() != "main") return;
  (void)window.hide();
  event.prevent_close();
}

}  // namespace tavu

#pragma once
// The application handle on GTK: the event loop, the windows, the tray icons and the global
// shortcuts; the pages' calls go to its PageCallRouter. Internal to the GTK implementation; the
// program sees only AppHandle.

#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/app.h"
#include "framework/gtk/loop_queue.h"
#include "framework/gtk/page_call_router.h"
#include "framework/runtime.h"

namespace tavu::framework::gtk {

class GtkAppWindow;

class GtkApp final : public AppHandle {
 public:
  GtkApp(Context context, AppParts parts);
  ~GtkApp() override;

  // AppHandle.
  Status emit(const std::string& event, const std::string& payload_json) override;
  Status emit_to(const std::string& window_label, const std::string& event, const std::string& payload_json) override;
  std::shared_ptr<Window> get_window(const std::string& label) override;
  Image default_window_icon() override { return context_.default_window_icon; }
  Status build_tray(TrayConfig config) override;
  std::shared_ptr<TrayIcon> tray_by_id(const std::string& id) override;
  GlobalShortcuts& global_shortcuts() override;
  void exit(int code) override;
  bool on_event_loop() const override;
  void post_to_event_loop(std::function<void()> work) override;
  void run_on_event_loop(std::function<void()> work) override;
  Runtime& runtime() override { return runtime_; }
  const AppInfo& info() const override { return context_.info; }
  std::optional<std::filesystem::path> app_config_dir() const override;

  // Runs the application on the calling thread (see AppBuilder::run).
  Result<int> run();

  const Context& context() const { return context_; }
  WebKitWebContext* web_context() const { return web_context_; }
  bool automation() const { return parts_.page_automation; }
  // None when no window has that label.
  std::shared_ptr<GtkAppWindow> window_by_label(const std::string& label);

  // A page's call from `window`, on the event loop.
  void handle_call(GtkAppWindow& window, PageCall call);
  // The page's alert()/confirm(); false when no handler is registered (WebKit then shows its own).
  bool handle_script_dialog(const ScriptDialog& dialog, std::function<void(bool accepted)> done);
  bool link_handler() const { return parts_.link_handler; }
  // Saves every window's state when window-state persistence is on (before an exit or restart).
  void save_window_states();
  // Window reports, on the event loop; true when the window's close was prevented.
  bool report_window_event(GtkAppWindow& window, WindowEvent::Kind kind);
  void forget_window(const std::string& label);

 private:
  Status create_windows();
  Status set_up_services();
  Status emit_filtered(const std::optional<std::string>& window_label, const std::string& event,
                       const std::string& payload_json);
  std::vector<std::shared_ptr<GtkAppWindow>> windows_snapshot();

  Context context_;
  AppParts parts_;
  PageCallRouter router_;
  Runtime runtime_;
  LoopQueue queue_;
  std::thread::id loop_thread_;
  std::atomic<bool> loop_running_{false};
  std::optional<int> exit_code_;
  WebKitWebContext* web_context_ = nullptr;

  std::mutex windows_mutex_;
  std::vector<std::shared_ptr<GtkAppWindow>> windows_;  // in creation order

  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::mutex trays_mutex_;
  std::map<std::string, std::shared_ptr<TrayIcon>> trays_;
};

}  // namespace tavu::framework::gtk

#pragma once
// A configured window: a GtkWindow holding one WebKitWebView of the application origin.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/app_handle.h"
#include "framework/context.h"
#include "framework/frame_pacer.h"

namespace tavu::framework::gtk {

class GtkApp;

// The application origin: pages of the embedded assets.
inline constexpr const char* kAppScheme = "tavu";
inline constexpr const char* kAppOrigin = "tavu://localhost";

bool is_app_origin(const char* uri);
// True for the application origin's `page` itself, with or without a query or fragment.
bool is_app_page(const char* uri, const std::string& page);

class GtkAppWindow final : public Window, public std::enable_shared_from_this<GtkAppWindow> {
 public:
  // Creates the window and its view; `related` shares its web process (none for the first window).
  GtkAppWindow(GtkApp& app, const WindowConfig& config, WebKitWebView* related);
  ~GtkAppWindow() override;

  // Connects the signals and loads the page; call once the object is owned by a shared pointer.
  void start();

  const std::string& label() const override { return config_.label; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_icon(const Image& icon) override;
  Status set_shadow(bool enabled) override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_position(PhysicalPosition position) override;
  Result<PhysicalPosition> outer_position() override;

  // Event-loop only.
  Status start_dragging();
  bool is_visible() const;
  int scale_factor() const;
  WebKitWebView* view() const { return view_; }
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  bool closed() const { return window_ == nullptr; }
  void destroy();

  // Event listeners of the page now shown (dropped when another page is committed).
  uint32_t listen(const std::string& event, int64_t handler, uint32_t event_id);
  void unlisten(const std::string& event, uint32_t event_id);
  // Queues the event for the page's listeners; within one frame each event's last payload is sent.
  void deliver(const std::string& event, const std::string& payload_json);

 private:
  // Runs `op` on the event loop: now when already there, else queued without waiting.
  Status on_loop(std::function<Status(GtkAppWindow&)> op);
  Status apply_ignore_cursor_events(bool ignore);
  void send_pending_events();
  void send_event(const std::string& event, const std::string& payload_json);
  void apply_pending_icon();
  void load_page();  // the configured page of the application origin

  static gboolean delete_event_cb(GtkWidget*, GdkEvent*, gpointer self);
  static void destroy_cb(GtkWidget*, gpointer self);
  static gboolean focus_in_cb(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean configure_cb(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean map_cb(GtkWidget*, GdkEvent*, gpointer self);
  static void load_changed_cb(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean decide_policy_cb(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean permission_request_cb(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  gboolean keep_main_frame_on_own_page(WebKitResponsePolicyDecision* decision) const;
  static gboolean script_dialog_cb(WebKitWebView*, WebKitScriptDialog*, gpointer self);
  static gboolean message_cb(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*, gpointer self);

  void on_message(JSCValue* value, WebKitScriptMessageReply* reply);
  bool from_own_page(const nlohmann::json& message) const;
  bool open_external_link(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);

  GtkApp& app_;
  WindowConfig config_;
  const std::string caller_key_;  // held by the bridge of this window's own page
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  bool shadow_ = true;
  bool ignore_cursor_events_ = false;
  int last_x_ = 0, last_y_ = 0, last_w_ = 0, last_h_ = 0;

  struct Listener {
    std::string event;
    int64_t handler;
  };
  std::map<uint32_t, Listener> listeners_;                           // by event id
  std::vector<std::pair<std::string, std::string>> pending_events_;  // event and payload, in order of arrival
  std::mutex icon_mutex_;
  std::optional<Image> pending_icon_;
  // Last: destroyed first, so no run comes after what it uses is gone.
  FramePacer event_pacer_{[this] { send_pending_events(); }};
  FramePacer icon_pacer_{[this] { apply_pending_icon(); }};
};

}  // namespace tavu::framework::gtk

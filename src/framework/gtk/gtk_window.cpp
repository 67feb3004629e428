#include "framework/gtk/gtk_window.h"

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>

#include "framework/gdk_pixbuf.h"
#include "framework/glib_owners.h"
#include "framework/gtk/bridge_script.h"
#include "framework/gtk/gtk_app.h"

namespace tavu::framework::gtk {
namespace {

constexpr const char* kMessageHandler = "tavu";

// The answer to one page call: the WebKit reply object, used on the event loop only.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  std::atomic<bool> answered{false};

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), js(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    // The last owner may be any thread: hand the release to the event loop.
    struct Refs {
      WebKitScriptMessageReply* reply;
      JSCContext* js;
    };
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* refs = static_cast<Refs*>(data);
          webkit_script_message_reply_unref(refs->reply);
          g_object_unref(refs->js);
          delete refs;
          return G_SOURCE_REMOVE;
        },
        new Refs{reply, js});
  }
  void send(bool ok, const std::string& json) {
    std::string envelope = std::string("[") + (ok ? "true" : "false") + "," + json + "]";
    const GObjectPtr<JSCValue> value(jsc_value_new_string(js, envelope.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

GObjectPtr<WebKitSettings> make_settings() {
  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  // Both views share one web process without compositing: about half the memory of the defaults.
  webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  webkit_settings_set_enable_media_stream(settings.get(), TRUE);
  return settings;
}

// The icon at the usual sizes up to kWindowIconSize that it does not exceed (itself when smaller
// than all of them): the window manager picks one, and a large image costs it dearly.
// Each size is scaled from the one above it, so only the largest reads the whole image.
GList* icon_list(const Image& icon) {
  GList* icons = nullptr;
  Image scaled = icon;
  for (uint32_t size : {kWindowIconSize, 64u, 48u, 32u, 16u}) {
    if (size > std::max(icon.width, icon.height)) continue;
    scaled = fit_image(scaled, size);
    icons = g_list_prepend(icons, pixbuf_of(scaled).release());
  }
  if (!icons) icons = g_list_prepend(icons, pixbuf_of(icon).release());
  return icons;
}

}  // namespace

bool is_app_origin(const char* uri) {
  if (!uri) return false;
  const size_t n = std::strlen(kAppOrigin);
  return std::strncmp(uri, kAppOrigin, n) == 0 && (uri[n] == '/' || uri[n] == '\0');
}

bool is_app_page(const char* uri, const std::string& page) {
  if (!uri) return false;
  const std::string_view address(uri);
  const std::string document = std::string(kAppOrigin) + "/" + page;
  if (address.substr(0, document.size()) != document) return false;
  const std::string_view rest = address.substr(document.size());
  return rest.empty() || rest[0] == '?' || rest[0] == '#';
}

GtkAppWindow::GtkAppWindow(GtkApp& app, const WindowConfig& config, WebKitWebView* related)
    : app_(app), config_(config), caller_key_(new_caller_key()), shadow_(config.shadow) {
  content_ = webkit_user_content_manager_new();
  const std::string script = bridge_script(config_.label, caller_key_);
  const char* app_pages[] = {"tavu://localhost/*", nullptr};
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, app_pages, nullptr);
  webkit_user_content_manager_add_script(content_, user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kMessageHandler, nullptr);

  const GObjectPtr<WebKitSettings> settings = make_settings();
  // Drawn without compositing, a transparent page keeps the old pixels of every part that changes.
  if (config_.transparent)
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  if (related) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings", settings.get(),
                                         "user-content-manager", content_, "is-controlled-by-automation",
                                         app_.automation() ? TRUE : FALSE, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_.web_context(), "settings",
                                         settings.get(), "user-content-manager", content_,
                                         "is-controlled-by-automation", app_.automation() ? TRUE : FALSE, nullptr));
  }

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config_.title.c_str());
  gtk_window_set_default_size(window, config_.width, config_.height);
  if (!config_.resizable) {
    // A non-resizable window ignores its default size; the view's size request fixes the inner size.
    gtk_widget_set_size_request(GTK_WIDGET(view_), config_.width, config_.height);
    gtk_window_set_resizable(window, FALSE);
  }
  gtk_window_set_decorated(window, config_.decorations);
  gtk_window_set_keep_above(window, config_.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config_.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config_.skip_taskbar);
  gtk_window_set_focus_on_map(window, config_.focus);
  if (config_.transparent) {
    GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_));
    if (visual) gtk_widget_set_visual(window_, visual);
    gtk_widget_set_app_paintable(window_, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_object_ref(window_);  // kept until destroy(), so the pointer stays valid during teardown
}

GtkAppWindow::~GtkAppWindow() {
  if (window_) {
    GtkWidget* widget = window_;
    window_ = nullptr;
    g_signal_handlers_disconnect_by_data(widget, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
  }
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(content_);
}

void GtkAppWindow::start() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(delete_event_cb), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(destroy_cb), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(focus_in_cb), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(configure_cb), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(map_cb), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(load_changed_cb), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(decide_policy_cb), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(script_dialog_cb), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(permission_request_cb), this);
  const std::string signal = std::string("script-message-with-reply-received::") + kMessageHandler;
  g_signal_connect(content_, signal.c_str(), G_CALLBACK(message_cb), this);

  (void)set_icon(app_.default_window_icon());
  load_page();
  gtk_widget_show(GTK_WIDGET(view_));
  gtk_widget_realize(window_);
  if (config_.visible) {
    gtk_widget_show(window_);
    if (config_.focus) gtk_window_present(GTK_WINDOW(window_));
  }
}

void GtkAppWindow::load_page() {
  const std::string url = std::string(kAppOrigin) + "/" + config_.url;
  webkit_web_view_load_uri(view_, url.c_str());
}

void GtkAppWindow::destroy() {
  if (window_) gtk_widget_destroy(window_);  // destroy_cb does the rest
}

Status GtkAppWindow::on_loop(std::function<Status(GtkAppWindow&)> op) {
  if (app_.on_event_loop()) {
    if (closed()) return make_error("window " + config_.label + " is closed");
    return op(*this);
  }
  app_.post_to_event_loop([self = shared_from_this(), op = std::move(op)] {
    if (!self->closed()) (void)op(*self);
  });
  return {};
}

Status GtkAppWindow::show() {
  return on_loop([](GtkAppWindow& w) {
    gtk_widget_show(w.window_);
    return Status{};
  });
}

Status GtkAppWindow::hide() {
  return on_loop([](GtkAppWindow& w) {
    gtk_widget_hide(w.window_);
    return Status{};
  });
}

Status GtkAppWindow::unminimize() {
  return on_loop([](GtkAppWindow& w) {
    gtk_window_deiconify(GTK_WINDOW(w.window_));
    return Status{};
  });
}

Status GtkAppWindow::set_focus() {
  return on_loop([](GtkAppWindow& w) {
    gtk_window_present_with_time(GTK_WINDOW(w.window_), gtk_get_current_event_time());
    return Status{};
  });
}

Status GtkAppWindow::set_icon(const Image& icon) {
  if (icon.rgba.size() != size_t{icon.width} * icon.height * 4 || icon.width == 0) {
    return make_error("invalid icon: expected " + std::to_string(icon.width) + "x" + std::to_string(icon.height) +
                      " RGBA pixels");
  }
  {
    std::lock_guard lock(icon_mutex_);
    pending_icon_ = icon;
  }
  icon_pacer_.request();
  return {};
}

void GtkAppWindow::apply_pending_icon() {
  std::optional<Image> icon;
  {
    std::lock_guard lock(icon_mutex_);
    icon.swap(pending_icon_);
  }
  if (!icon || closed()) return;
  GList* icons = icon_list(*icon);
  gtk_window_set_icon_list(GTK_WINDOW(window_), icons);
  g_list_free_full(icons, g_object_unref);
}

Status GtkAppWindow::set_shadow(bool enabled) {
  // X11 window managers draw no shadow of their own around undecorated windows; only the flag is kept.
  return on_loop([enabled](GtkAppWindow& w) {
    w.shadow_ = enabled;
    return Status{};
  });
}

Status GtkAppWindow::set_ignore_cursor_events(bool ignore) {
  return on_loop([ignore](GtkAppWindow& w) { return w.apply_ignore_cursor_events(ignore); });
}

Status GtkAppWindow::apply_ignore_cursor_events(bool ignore) {
  // An empty input shape lets every click through; no shape restores normal input. The shape is
  // kept by GTK across hide and show, and changing it does not re-map the window.
  if (ignore) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(window_, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(window_, nullptr);
  }
  ignore_cursor_events_ = ignore;
  return {};
}

int GtkAppWindow::scale_factor() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

bool GtkAppWindow::is_visible() const { return window_ && gtk_widget_get_visible(window_); }

Status GtkAppWindow::set_position(PhysicalPosition position) {
  return on_loop([position](GtkAppWindow& w) {
    const int scale = w.scale_factor();
    gtk_window_move(GTK_WINDOW(w.window_), position.x / scale, position.y / scale);
    return Status{};
  });
}

Result<PhysicalPosition> GtkAppWindow::outer_position() {
  Result<PhysicalPosition> result = make_error("window " + config_.label + " is closed");
  app_.run_on_event_loop([&] {
    if (closed()) return;
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const int scale = scale_factor();
    result = PhysicalPosition{x * scale, y * scale};
  });
  return result;
}

Status GtkAppWindow::start_dragging() {
  if (closed()) return make_error("window " + config_.label + " is closed");
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(window_)));
  if (!gdk_window || !pointer) return make_error("window " + config_.label + " is not shown");
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
  // A move started after the button went up leaves the window manager in a drag that never ends.
  if (!(mask & GDK_BUTTON1_MASK)) return {};
  int root_x = 0, root_y = 0;
  gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, root_x, root_y, GDK_CURRENT_TIME);
  return {};
}

uint32_t GtkAppWindow::listen(const std::string& event, int64_t handler, uint32_t event_id) {
  listeners_[event_id] = Listener{event, handler};
  return event_id;
}

void GtkAppWindow::unlisten(const std::string& event, uint32_t event_id) {
  auto it = listeners_.find(event_id);
  if (it != listeners_.end() && it->second.event == event) listeners_.erase(it);
}

void GtkAppWindow::deliver(const std::string& event, const std::string& payload_json) {
  if (closed()) return;
  const bool listened =
      std::any_of(listeners_.begin(), listeners_.end(), [&](const auto& entry) { return entry.second.event == event; });
  if (!listened) return;
  auto waiting = std::find_if(pending_events_.begin(), pending_events_.end(),
                              [&](const auto& pending) { return pending.first == event; });
  if (waiting != pending_events_.end()) {
    waiting->second = payload_json;
  } else {
    pending_events_.emplace_back(event, payload_json);
  }
  event_pacer_.request();
}

void GtkAppWindow::send_pending_events() {
  auto events = std::exchange(pending_events_, {});
  if (closed()) return;
  for (const auto& [event, payload_json] : events) send_event(event, payload_json);
}

void GtkAppWindow::send_event(const std::string& event, const std::string& payload_json) {
  for (const auto& [id, listener] : listeners_) {
    if (listener.event != event) continue;
    GVariantBuilder args;
    g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&args, "{sv}", "handler", g_variant_new_int64(listener.handler));
    g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
    g_variant_builder_add(&args, "{sv}", "eventId", g_variant_new_uint32(id));
    g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
    webkit_web_view_call_async_javascript_function(
        view_,
        "window.__TAVU_INTERNALS__.runCallback(handler, {event: event, id: eventId, payload: JSON.parse(payload)});",
        -1, g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

gboolean GtkAppWindow::delete_event_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  bool prevented = false;
  run_guarded_main([&] { prevented = w->app_.report_window_event(*w, WindowEvent::Kind::close_requested); });
  return prevented ? TRUE : FALSE;
}

void GtkAppWindow::destroy_cb(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  if (!w->window_) return;
  GtkWidget* widget = w->window_;
  w->window_ = nullptr;
  g_signal_handlers_disconnect_by_data(widget, w);
  g_signal_handlers_disconnect_by_data(w->view_, w);
  g_signal_handlers_disconnect_by_data(w->content_, w);
  g_object_unref(widget);  // the reference taken at creation; the emission holds its own
  const std::string label = w->config_.label;
  run_guarded_main([&] { w->app_.report_window_event(*w, WindowEvent::Kind::destroyed); });
  w->app_.forget_window(label);  // may release the last reference to *w
}

gboolean GtkAppWindow::focus_in_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  run_guarded_main([&] { w->app_.report_window_event(*w, WindowEvent::Kind::focused); });
  return FALSE;
}

gboolean GtkAppWindow::configure_cb(GtkWidget*, GdkEvent* event, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  const GdkEventConfigure& c = event->configure;
  const bool moved = c.x != w->last_x_ || c.y != w->last_y_;
  const bool resized = c.width != w->last_w_ || c.height != w->last_h_;
  w->last_x_ = c.x;
  w->last_y_ = c.y;
  w->last_w_ = c.width;
  w->last_h_ = c.height;
  run_guarded_main([&] {
    if (moved) w->app_.report_window_event(*w, WindowEvent::Kind::moved);
    if (resized) w->app_.report_window_event(*w, WindowEvent::Kind::resized);
  });
  return FALSE;
}

// Window managers that follow the input shape only through its change notices (openbox 3.6) miss one
// set before they managed the window, so their frame keeps taking the clicks: set it again once mapped.
gboolean GtkAppWindow::map_cb(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  if (w->ignore_cursor_events_) (void)w->apply_ignore_cursor_events(true);
  return FALSE;
}

void GtkAppWindow::load_changed_cb(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<GtkAppWindow*>(self);
  // Callback ids belong to the page that registered them.
  w->listeners_.clear();
  w->pending_events_.clear();
  // Any other document is refused at its response (keep_main_frame_on_own_page); one without a
  // response (about:blank) is left again at once, so the window never stays without its page.
  if (!is_app_page(webkit_web_view_get_uri(view), w->config_.url)) w->load_page();
}

// Microphone capture (no camera, no screen) for the application's own page; every other request
// is refused. WebKit asks only for frames whose permission policy allows capture, which by default
// is the page's own origin.
gboolean GtkAppWindow::permission_request_cb(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  auto* media =
      WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) ? WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request) : nullptr;
  const bool microphone_only = media && webkit_user_media_permission_is_for_audio_device(media) &&
                               !webkit_user_media_permission_is_for_video_device(media) &&
                               !webkit_user_media_permission_is_for_display_device(media);
  if (microphone_only && is_app_origin(webkit_web_view_get_uri(view))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

gboolean GtkAppWindow::decide_policy_cb(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    return static_cast<GtkAppWindow*>(self)->keep_main_frame_on_own_page(WEBKIT_RESPONSE_POLICY_DECISION(decision));
  }
  bool handled = false;
  run_guarded_main([&] { handled = static_cast<GtkAppWindow*>(self)->open_external_link(decision, type); });
  return handled ? TRUE : FALSE;
}

// The window stays on its own page: a script setting `location` (to another site or to another
// file of the application origin), a dropped file or link, a form sent elsewhere. Navigation
// decisions do not tell the main frame from the others; the decision on a response does, before
// anything of it is shown or run.
gboolean GtkAppWindow::keep_main_frame_on_own_page(WebKitResponsePolicyDecision* decision) const {
  if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return FALSE;
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
  if (is_app_page(uri, config_.url)) return FALSE;
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  return TRUE;
}

bool GtkAppWindow::open_external_link(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  // The link handler of "main": a click on a link away from the application opens it outside.
  if (app_.link_handler() && config_.label == "main" && clicked && !is_app_origin(uri) &&
      is_app_origin(webkit_web_view_get_uri(view_))) {
    webkit_policy_decision_ignore(decision);
    PageCall call;
    call.command = "plugin:opener|open_url";
    call.args = {{"url", uri ? uri : ""}};
    call.body = {InvokeBody::Kind::json, call.args.dump()};
    call.origin = PageOrigin::local;
    call.reply = [](bool, std::string) {};
    app_.handle_call(*this, std::move(call));
    return true;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);  // the application opens no windows of the pages
    return true;
  }
  return false;
}

gboolean GtkAppWindow::script_dialog_cb(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  auto* w = static_cast<GtkAppWindow*>(self);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  ScriptDialog request{type == WEBKIT_SCRIPT_DIALOG_ALERT ? ScriptDialog::Kind::alert : ScriptDialog::Kind::confirm,
                       webkit_script_dialog_get_message(dialog), w->config_.label};
  // The page stays blocked in alert()/confirm() until the dialog is closed, here or later.
  webkit_script_dialog_ref(dialog);
  auto done = [dialog, answered = std::make_shared<bool>(false)](bool accepted) {
    if (std::exchange(*answered, true)) return;
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
      webkit_script_dialog_confirm_set_confirmed(dialog, accepted);
    }
    webkit_script_dialog_close(dialog);
    webkit_script_dialog_unref(dialog);
  };
  bool handled = false;
  run_guarded_main([&] { handled = w->app_.handle_script_dialog(request, done); });
  if (!handled) webkit_script_dialog_unref(dialog);
  return handled ? TRUE : FALSE;
}

gboolean GtkAppWindow::message_cb(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer self) {
  run_guarded_main([&] { static_cast<GtkAppWindow*>(self)->on_message(value, reply); });
  return TRUE;
}

// The handler is told nothing about the sending frame: only the bridge in the top frame of the
// application's own page holds the caller key.
bool GtkAppWindow::from_own_page(const nlohmann::json& message) const {
  auto key = message.find("key");
  return key != message.end() && key->is_string() &&
         caller_key_matches(key->get_ref<const std::string&>(), caller_key_) &&
         is_app_origin(webkit_web_view_get_uri(view_));
}

void GtkAppWindow::on_message(JSCValue* value, WebKitScriptMessageReply* reply) {
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  GtkApp& app = app_;
  auto answer = [pending, &app](bool ok, std::string json) {
    if (pending->answered.exchange(true)) return;
    if (!nlohmann::json::accept(json)) {
      ok = false;
      json = nlohmann::json("invalid JSON in the answer").dump();
    }
    if (app.on_event_loop()) {
      pending->send(ok, json);
    } else {
      app.post_to_event_loop([pending, ok, json = std::move(json)] { pending->send(ok, json); });
    }
  };

  GCharPtr text(jsc_value_to_json(value, 0));
  nlohmann::json message = nlohmann::json::parse(text ? text.get() : "", nullptr, false);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    answer(false, nlohmann::json("invalid call: expected {cmd, args}").dump());
    return;
  }
  PageCall call;
  call.command = message["cmd"].get<std::string>();
  call.origin = from_own_page(message) ? PageOrigin::local : PageOrigin::remote;
  call.reply = answer;
  if (auto raw = message.find("raw"); raw != message.end() && raw->is_string()) {
    gsize size = 0;
    const GMemoryPtr<guchar> bytes(g_base64_decode(raw->get_ref<const std::string&>().c_str(), &size));
    call.body = {InvokeBody::Kind::raw, std::string(reinterpret_cast<const char*>(bytes.get()), size)};
  } else {
    auto args = message.find("args");
    call.args = (args == message.end() || args->is_null()) ? nlohmann::json::object() : *args;
    call.body = {InvokeBody::Kind::json, call.args.dump()};
  }
  app_.handle_call(*this, std::move(call));
}

}  // namespace tavu::framework::gtk

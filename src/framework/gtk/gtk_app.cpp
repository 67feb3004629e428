#include "framework/gtk/gtk_app.h"

#include "support/paths.h"

#include <gtk/gtk.h>

#include <condition_variable>

#include "framework/gtk/asset_scheme.h"
#include "framework/gtk/automation.h"
#include "framework/gtk/gtk_window.h"
#include "framework/services/window_state.h"

namespace tavu::framework::gtk {
namespace {

std::atomic<bool> g_automation{false};

nlohmann::json json_error(const std::string& text) { return nlohmann::json(text); }

void reject(PageCall& call, const std::string& text) { call.reply(false, json_error(text).dump()); }
void resolve(PageCall& call, const nlohmann::json& value) { call.reply(true, value.dump()); }

std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

// The global-shortcut service when none was configured: every operation fails.
class NoShortcuts final : public GlobalShortcuts {
 public:
  Result<Shortcut> parse(const std::string&) override { return make_error(kText); }
  Status register_shortcut(const Shortcut&) override { return make_error(kText); }
  Status unregister_shortcut(const Shortcut&) override { return make_error(kText); }
  bool is_registered(const Shortcut&) override { return false; }

 private:
  static constexpr const char* kText = "the global-shortcut service is not configured";
};

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);

}  // namespace

void enable_automation() { g_automation = true; }
bool automation_enabled() { return g_automation; }

GtkApp::GtkApp(Context context, AppParts parts)
    : context_(std::move(context)), parts_(std::move(parts)), automation_(g_automation) {}

GtkApp::~GtkApp() {
  queue_.close();
  std::vector<std::shared_ptr<GtkAppWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows.swap(windows_);
  }
  windows.clear();
  if (web_context_) g_object_unref(web_context_);
}

bool GtkApp::on_event_loop() const { return loop_running_ && std::this_thread::get_id() == loop_thread_; }

void GtkApp::post_to_event_loop(std::function<void()> work) { queue_.post(std::move(work)); }

void GtkApp::run_on_event_loop(std::function<void()> work) {
  if (on_event_loop()) {
    work();
    return;
  }
  struct Waiter {
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    void finish() {
      std::lock_guard lock(mutex);
      done = true;
      done_cv.notify_all();
    }
  };
  // Released when the work has run, or when the loop drops it unrun (the application ended).
  struct Release {
    std::shared_ptr<Waiter> waiter;
    ~Release() { waiter->finish(); }
  };
  auto waiter = std::make_shared<Waiter>();
  auto release = std::make_shared<Release>();
  release->waiter = waiter;
  if (!queue_.post([work = std::move(work), release]() mutable {
        auto keep = std::move(release);
        work();
      })) {
    return;
  }
  release.reset();
  std::unique_lock lock(waiter->mutex);
  waiter->done_cv.wait(lock, [&] { return waiter->done; });
}

void GtkApp::exit(int code) {
  if (!on_event_loop()) {
    post_to_event_loop([this, code] { exit(code); });
    return;
  }
  if (exit_code_) return;
  exit_code_ = code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

std::optional<std::filesystem::path> GtkApp::app_config_dir() const {
  return user_config_dir(context_.info.identifier);
}

Result<int> GtkApp::run() {
  loop_thread_ = std::this_thread::get_id();
  loop_running_ = true;
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display (GTK initialisation failed)");
  g_set_application_name(context_.info.name.c_str());

  const auto data_dir = xdg_data_home().value_or(std::filesystem::path{}) / context_.info.identifier;
  const auto cache_dir = xdg_cache_home().value_or(std::filesystem::path{}) / context_.info.identifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  web_context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  if (context_.assets) {
    context_.assets->setup(*this);
    register_app_scheme(web_context_, context_.assets);
  }
  if (automation_) {
    webkit_web_context_set_automation_allowed(web_context_, TRUE);
    g_signal_connect(web_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  if (Status s = set_up_services(); !s) return make_error(s.error());
  if (Status s = create_windows(); !s) return make_error(s.error());
  if (parts_.setup) {
    if (Status s = parts_.setup(*this); !s) return make_error(s.error());
  }
  if (!exit_code_) gtk_main();

  save_window_states();
  queue_.close();
  for (auto& window : windows_snapshot()) window->destroy();
  loop_running_ = false;
  return exit_code_.value_or(0);
}

Status GtkApp::set_up_services() {
  if (parts_.shortcuts_enabled) {
    if (!parts_.shortcuts_factory) return make_error("no global-shortcut backend is available");
    auto made = parts_.shortcuts_factory(*this, parts_.shortcut_handler);
    if (!made) return make_error("the global-shortcut service failed to start: " + made.error());
    shortcuts_ = std::move(made.value());
  }
  for (const auto& make : parts_.services) {
    std::shared_ptr<Service> service = make(*this, context_);
    if (!service) continue;
    if (!services_.emplace(service->name(), service).second) {
      return make_error("service " + service->name() + " is registered twice");
    }
  }
  return {};
}

Status GtkApp::create_windows() {
  WebKitWebView* first = nullptr;
  for (const WindowConfig& config : context_.windows) {
    if (!config.create) continue;
    auto window = std::make_shared<GtkAppWindow>(*this, config, first);
    {
      std::lock_guard lock(windows_mutex_);
      for (const auto& w : windows_) {
        if (w->label() == config.label) return make_error("a window with label " + config.label + " exists");
      }
      windows_.push_back(window);
    }
    if (!first) first = window->view();
    window->start();
    if (parts_.window_state) {
      if (const auto dir = app_config_dir()) restore_window_state(*dir, config.label, window->gtk_window());
    }
  }
  return {};
}

std::vector<std::shared_ptr<GtkAppWindow>> GtkApp::windows_snapshot() {
  std::lock_guard lock(windows_mutex_);
  return windows_;
}

std::shared_ptr<Window> GtkApp::get_window(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

void GtkApp::forget_window(const std::string& label) {
  std::shared_ptr<GtkAppWindow> gone;  // released after the lock
  std::lock_guard lock(windows_mutex_);
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if ((*it)->label() == label) {
      gone = *it;
      windows_.erase(it);
      break;
    }
  }
}

Status GtkApp::build_tray(TrayConfig config) {
  if (!parts_.tray_factory) return make_error("no tray backend is available");
  Status status = make_error("the application has ended");
  run_on_event_loop([&] {
    {
      std::lock_guard lock(trays_mutex_);
      if (trays_.count(config.id)) {
        status = make_error("a tray icon with id " + config.id + " exists");
        return;
      }
    }
    const std::string id = config.id;
    auto made = parts_.tray_factory(*this, std::move(config));
    if (!made) {
      status = make_error(made.error());
      return;
    }
    std::lock_guard lock(trays_mutex_);
    trays_[id] = made.value();
    status = {};
  });
  return status;
}

std::shared_ptr<TrayIcon> GtkApp::tray_by_id(const std::string& id) {
  std::lock_guard lock(trays_mutex_);
  auto it = trays_.find(id);
  return it == trays_.end() ? nullptr : it->second;
}

GlobalShortcuts& GtkApp::global_shortcuts() {
  static NoShortcuts none;
  return shortcuts_ ? *shortcuts_ : none;
}

bool GtkApp::report_window_event(GtkAppWindow& window, WindowEvent::Kind kind) {
  WindowEvent event;
  event.kind = kind;
  if (parts_.window_event_handler) parts_.window_event_handler(window, event);
  return kind == WindowEvent::Kind::close_requested && event.close_prevented;
}

bool GtkApp::handle_script_dialog(const ScriptDialog& dialog, std::function<void(bool accepted)> done) {
  if (!parts_.script_dialogs) return false;
  parts_.script_dialogs(*this, dialog, std::move(done));
  return true;
}

void GtkApp::save_window_states() {
  if (!parts_.window_state) return;
  const auto dir = app_config_dir();
  if (!dir) return;
  std::vector<std::pair<std::string, GtkWindow*>> windows;
  for (const auto& w : windows_snapshot()) {
    if (!w->closed()) windows.emplace_back(w->label(), w->gtk_window());
  }
  (void)save_window_state(*dir, windows);  // a failed save is nobody's to handle
}

// Events.

Status GtkApp::emit(const std::string& event, const std::string& payload_json) {
  return emit_filtered(std::nullopt, event, payload_json);
}

Status GtkApp::emit_to(const std::string& window_label, const std::string& event, const std::string& payload_json) {
  return emit_filtered(window_label, event, payload_json);
}

Status GtkApp::emit_filtered(const std::optional<std::string>& window_label, const std::string& event,
                             const std::string& payload_json) {
  if (event.empty()) return make_error("an event needs a name");
  if (!nlohmann::json::accept(payload_json)) return make_error("the payload of event " + event + " is not JSON");
  auto deliver = [this, window_label, event, payload_json] {
    for (const auto& window : windows_snapshot()) {
      if (!window_label || window->label() == *window_label) window->deliver(event, payload_json);
    }
  };
  if (on_event_loop()) {
    deliver();
  } else {
    post_to_event_loop(std::move(deliver));
  }
  return {};
}

// Calls from the pages.

void GtkApp::handle_call(GtkAppWindow& window, PageCall call) {
  const std::string& command = call.command;
  if (command.starts_with(kServicePrefix)) {
    if (!is_allowed(context_.permissions, command, window.label(), call.origin)) {
      reject(call, acl_refusal(command));
      return;
    }
    const std::string rest = command.substr(kServicePrefix.size());
    const size_t bar = rest.find('|');
    route_service_call(window, call, rest.substr(0, bar), bar == std::string::npos ? "" : rest.substr(bar + 1));
    return;
  }
  // The pages of other origins reach none of the program's commands either.
  if (call.origin != PageOrigin::local) {
    reject(call, acl_refusal(command));
    return;
  }
  Invoke invoke{command, call.body, window.label(), [reply = call.reply](std::string json) { reply(true, std::move(json)); },
                [reply = call.reply](std::string json) { reply(false, std::move(json)); }};
  if (!parts_.invoke_handler || !parts_.invoke_handler(*this, invoke)) reject(call, not_found(command));
}

void GtkApp::route_service_call(GtkAppWindow& window, PageCall& call, const std::string& service,
                                const std::string& operation) {
  if (service == "opener" && operation == "open_url") {
    const auto url = call.args.is_object() ? call.args.find("url") : call.args.end();
    if (url == call.args.end() || !url->is_string()) {
      reject(call, "invalid args for command open_url: missing url");
      return;
    }
    if (!url_in_scope(context_.permissions, "opener", url->get<std::string>())) {
      reject(call, "Not allowed to open url " + url->get<std::string>());
      return;
    }
  }
  bool handled = false;
  if (service == "app") {
    handled = handle_app_call(operation, call);
  } else if (service == "event") {
    handled = handle_event_call(window, operation, call);
  } else if (service == "window") {
    handled = handle_window_call(window, operation, call);
  } else if (auto it = services_.find(service); it != services_.end()) {
    ServiceCall service_call{service, operation, call.args, window.label()};
    handled = it->second->handle(service_call, call.reply);
  }
  if (!handled) reject(call, not_found(call.command));
}

bool GtkApp::handle_app_call(const std::string& operation, PageCall& call) {
  if (operation == "version" || operation == "framework_version") {
    resolve(call, context_.info.version);
  } else if (operation == "name") {
    resolve(call, context_.info.name);
  } else if (operation == "identifier") {
    resolve(call, context_.info.identifier);
  } else if (operation == "bundle_type") {
    resolve(call, context_.bundle_type ? nlohmann::json(*context_.bundle_type) : nlohmann::json(nullptr));
  } else {
    return false;
  }
  return true;
}

bool GtkApp::handle_event_call(GtkAppWindow& window, const std::string& operation, PageCall& call) {
  const nlohmann::json& args = call.args;
  const auto text = [&](const char* key) -> std::optional<std::string> {
    auto it = args.is_object() ? args.find(key) : args.end();
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const auto payload = [&]() {
    auto it = args.is_object() ? args.find("payload") : args.end();
    return it == args.end() ? std::string("null") : it->dump();
  };
  const auto event = text("event");
  if (!event || event->empty()) {
    reject(call, "invalid args for command " + operation + ": missing event");
    return true;
  }
  if (operation == "listen") {
    auto handler = args.find("handler");
    if (handler == args.end() || !handler->is_number_integer()) {
      reject(call, "invalid args for command listen: missing handler");
      return true;
    }
    resolve(call, window.listen(*event, handler->get<int64_t>(), next_event_id_++));
  } else if (operation == "unlisten") {
    auto id = args.find("eventId");
    if (id == args.end() || !id->is_number_unsigned()) {
      reject(call, "invalid args for command unlisten: missing eventId");
      return true;
    }
    window.unlisten(*event, id->get<uint32_t>());
    resolve(call, nullptr);
  } else if (operation == "emit") {
    Status s = emit(*event, payload());
    s ? resolve(call, nullptr) : reject(call, s.error());
  } else if (operation == "emit_to") {
    auto target = args.find("target");
    std::optional<std::string> label;
    if (target != args.end() && target->is_string()) label = target->get<std::string>();
    if (target != args.end() && target->is_object() && target->contains("label") && (*target)["label"].is_string()) {
      label = (*target)["label"].get<std::string>();
    }
    if (!label) {
      reject(call, "invalid args for command emit_to: missing target");
      return true;
    }
    Status s = emit_to(*label, *event, payload());
    s ? resolve(call, nullptr) : reject(call, s.error());
  } else {
    return false;
  }
  return true;
}

bool GtkApp::handle_window_call(GtkAppWindow& window, const std::string& operation, PageCall& call) {
  const nlohmann::json& args = call.args;
  const auto answer = [&](Status s) { s ? resolve(call, nullptr) : reject(call, s.error()); };
  if (operation == "start_dragging") {
    answer(window.start_dragging());
  } else if (operation == "show") {
    answer(window.show());
  } else if (operation == "hide") {
    answer(window.hide());
  } else if (operation == "set_ignore_cursor_events") {
    auto value = args.find("value");
    if (value == args.end() || !value->is_boolean()) {
      reject(call, "invalid args for command set_ignore_cursor_events: missing value");
    } else {
      answer(window.set_ignore_cursor_events(value->get<bool>()));
    }
  } else if (operation == "set_position") {
    auto x = args.find("x");
    auto y = args.find("y");
    if (x == args.end() || y == args.end() || !x->is_number_integer() || !y->is_number_integer()) {
      reject(call, "invalid args for command set_position: expected integer x and y");
    } else {
      answer(window.set_position({x->get<int32_t>(), y->get<int32_t>()}));
    }
  } else if (operation == "outer_position") {
    auto position = window.outer_position();
    position ? resolve(call, {{"x", position->x}, {"y", position->y}}) : reject(call, position.error());
  } else if (operation == "is_visible") {
    resolve(call, window.is_visible());
  } else if (operation == "scale_factor") {
    resolve(call, window.scale_factor());
  } else if (operation == "title") {
    resolve(call, std::string(gtk_window_get_title(window.gtk_window()) ? gtk_window_get_title(window.gtk_window()) : ""));
  } else {
    return false;
  }
  return true;
}

namespace {

WebKitWebView* automation_view_cb(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  auto window = std::dynamic_pointer_cast<GtkAppWindow>(app->get_window("main"));
  return window ? window->view() : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app->info().name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view_cb), self);
}

}  // namespace

}  // namespace tavu::framework::gtk

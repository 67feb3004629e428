/*
 * Runs one application on the GTK main loop. It owns the context, the builder's parts and the
 * router that takes the pages' calls. run records the calling thread as the event-loop thread and
 * builds everything in a fixed order: GTK, the web context, the asset scheme, the services, the
 * windows and then the setup step. After that it runs the loop, and once the loop ends it saves
 * the window states and destroys the windows. The window list and the tray table are guarded by
 * mutexes, and callers work on copies taken under the lock. Other threads hand work to the loop
 * through queue_, which run and the destructor close.
 */
#include "framework/gtk/gtk_app.h"

#include <gtk/gtk.h>

#include <condition_variable>

#include "framework/desktop_session.h"
#include "framework/glib_owners.h"
#include "framework/gtk/asset_scheme.h"
#include "framework/gtk/automation.h"
#include "framework/gtk/gtk_window.h"
#include "framework/services/window_state.h"
#include "support/paths.h"

namespace tavu::framework::gtk {
namespace {

// The web context of every window, its data and cache in the application's XDG folders.
WebKitWebContext* new_web_context(const std::string& identifier) {
  // When an XDG folder is unknown, the empty base leaves just the identifier, a path relative to
  // the working directory.
  const auto data_dir = xdg_data_home().value_or(std::filesystem::path{}) / identifier;
  const auto cache_dir = xdg_cache_home().value_or(std::filesystem::path{}) / identifier;
  const GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data.get());
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// The global-shortcut service when none was configured: every operation fails.
class NoShortcuts final : public GlobalShortcuts {
 public:
  // Every operation reports the same text, so a caller learns that the service was never enabled
  // rather than that its input was wrong.
  Result<Shortcut> parse(const std::string&) override { return make_error(kText); }
  Status register_shortcut(const Shortcut&) override { return make_error(kText); }
  Status unregister_shortcut(const Shortcut&) override { return make_error(kText); }
  bool is_registered(const Shortcut&) override { return false; }

 private:
  static constexpr const char* kText = "the global-shortcut service is not configured";
};

}  // namespace

// router_ is given references into context_ and parts_, which is correct only while both are
// declared before it, because members are initialised in declaration order.
GtkApp::GtkApp(Context context, AppParts parts)
    : context_(std::move(context)),
      parts_(std::move(parts)),
      router_(*this, context_.permissions, parts_.invoke_handler) {}

GtkApp::~GtkApp() {
  release_states();
  // Closing the queue first means that nothing posted from now on is run.
  queue_.close();
  std::vector<std::shared_ptr<GtkAppWindow>> windows;
  {
    std::lock_guard lock(windows_mutex_);
    windows.swap(windows_);
  }
  // The windows were swapped out under the lock and are released here, so their destruction runs
  // without windows_mutex_ held.
  windows.clear();
  if (web_context_) g_object_unref(web_context_);
}

// loop_running_ is true only while run is active, so before and after run every caller counts as
// off the loop.
bool GtkApp::on_event_loop() const { return loop_running_ && std::this_thread::get_id() == loop_thread_; }

void GtkApp::post_to_event_loop(std::function<void()> work) { queue_.post(std::move(work)); }

void GtkApp::run_on_event_loop(std::function<void()> work) {
  // On the loop thread the work runs inline, since waiting for the loop from inside it would never
  // return.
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
        // Moving the Release into a local ends it right after work returns, whatever happens to
        // the closure later.
        auto keep = std::move(release);
        work();
      })) {
    return;
  }
  // Dropping this reference leaves the queued closure as the only owner. The waiter is then
  // finished either by the work having run or by the closure being destroyed unrun.
  release.reset();
  std::unique_lock lock(waiter->mutex);
  waiter->done_cv.wait(lock, [&] { return waiter->done; });
}

void GtkApp::exit(int code) {
  if (!on_event_loop()) {
    // A call from another thread is re-posted and handled once it reaches the loop.
    post_to_event_loop([this, code] { exit(code); });
    return;
  }
  // Only the first exit code counts.
  if (exit_code_) return;
  exit_code_ = code;
  // Before gtk_main starts, for instance during the setup step, only the code is recorded, and run
  // then skips the loop entirely.
  if (gtk_main_level() > 0) gtk_main_quit();
}

std::optional<std::filesystem::path> GtkApp::app_config_dir() const {
  return user_config_dir(context_.info.identifier);
}

Result<int> GtkApp::run() {
  loop_thread_ = std::this_thread::get_id();
  loop_running_ = true;
  // The desktop ties windows to the desktop entry named after the identifier by their class.
  g_set_prgname(context_.info.identifier.c_str());
  // On XWayland windows keep their positions and stay above others, which native Wayland denies.
  if (wayland_session() && x11_display_available()) gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return make_error("cannot open the display (GTK initialisation failed)");
  gdk_set_program_class(context_.info.identifier.c_str());
  g_set_application_name(context_.info.name.c_str());

  web_context_ = new_web_context(context_.info.identifier);
  // The assets are set up before the scheme is registered, and without assets no scheme is
  // registered.
  if (context_.assets) {
    context_.assets->setup(*this);
    register_app_scheme(web_context_, context_.assets);
  }
  if (parts_.page_automation) allow_automation(web_context_, *this);

  // Any failure from here on returns before the loop starts, so no window state is saved and the
  // windows are not destroyed here.
  if (Status s = set_up_services(); !s) return make_error(s.error());
  if (Status s = create_windows(); !s) return make_error(s.error());
  if (parts_.setup) {
    if (Status s = parts_.setup(*this); !s) return make_error(s.error());
  }
  if (!exit_code_) gtk_main();

  // The states are saved before the windows are destroyed, because save_window_states skips
  // windows that are already closed.
  save_window_states();
  queue_.close();
  for (auto& window : windows_snapshot()) window->destroy();
  loop_running_ = false;
  return exit_code_.value_or(0);
}

Status GtkApp::set_up_services() {
  // The shortcut backend is made before any service, so a failure here stops the run before any
  // service exists.
  if (parts_.shortcuts_enabled) {
    if (!parts_.shortcuts_factory) return make_error("no global-shortcut backend is available");
    auto made = parts_.shortcuts_factory(*this, parts_.shortcut_handler);
    if (!made) return make_error("the global-shortcut service failed to start: " + made.error());
    shortcuts_ = std::move(made.value());
  }
  for (const auto& make : parts_.services) {
    std::shared_ptr<Service> service = make(*this, context_);
    // A factory may return null to leave its service out, and that is not an error.
    if (!service) continue;
    if (Status added = router_.add_service(std::move(service)); !added) return added;
  }
  return {};
}

Status GtkApp::create_windows() {
  WebKitWebView* first = nullptr;
  for (const WindowConfig& config : context_.windows) {
    // Windows marked not to be created are skipped entirely, and their labels are never compared
    // with others.
    if (!config.create) continue;
    // Each window after the first is built with the first created window's view, and the first
    // window is built with none.
    auto window = std::make_shared<GtkAppWindow>(*this, config, first);
    {
      std::lock_guard lock(windows_mutex_);
      for (const auto& w : windows_) {
        // A duplicate label ends the run with an error. The new window was built but is neither
        // kept nor started, while the earlier windows stay.
        if (w->label() == config.label) return make_error("a window with label " + config.label + " exists");
      }
      windows_.push_back(window);
    }
    if (!first) first = window->view();
    window->start();
    if (parts_.window_state) {
      // The saved state is applied after start, and only when a configuration folder is known.
      if (const auto dir = app_config_dir()) restore_window_state(*dir, config.label, window->gtk_window());
    }
  }
  return {};
}

std::vector<std::shared_ptr<GtkAppWindow>> GtkApp::windows_snapshot() {
  std::lock_guard lock(windows_mutex_);
  // The vector of shared pointers is copied, so callers can iterate without holding the lock while
  // windows are added or removed.
  return windows_;
}

std::shared_ptr<Window> GtkApp::get_window(const std::string& label) { return window_by_label(label); }

std::shared_ptr<GtkAppWindow> GtkApp::window_by_label(const std::string& label) {
  std::lock_guard lock(windows_mutex_);
  for (const auto& w : windows_) {
    if (w->label() == label) return w;
  }
  return nullptr;
}

void GtkApp::forget_window(const std::string& label) {
  // Keeping the last reference outside the lock means the window is destroyed only after the lock
  // is released.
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
  // This stays the result when the loop drops the work unrun.
  Status status = make_error("the application has ended");
  run_on_event_loop([&] {
    {
      std::lock_guard lock(trays_mutex_);
      // The duplicate check and the insertion each take the lock, but the lock is released while
      // the factory runs.
      if (trays_.count(config.id)) {
        status = make_error("a tray icon with id " + config.id + " exists");
        return;
      }
    }
    // The id is copied because the config is moved into the factory.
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
  // All callers share one static fallback when shortcuts were not enabled.
  static NoShortcuts none;
  return shortcuts_ ? *shortcuts_ : none;
}

bool GtkApp::report_window_event(GtkAppWindow& window, WindowEvent::Kind kind) {
  WindowEvent event;
  event.kind = kind;
  if (parts_.window_event_handler) parts_.window_event_handler(window, event);
  // Only a close request can be prevented. With no handler this is always false, and the window
  // closes.
  return kind == WindowEvent::Kind::close_requested && event.close_prevented;
}

bool GtkApp::handle_script_dialog(const ScriptDialog& dialog, std::function<void(bool accepted)> done) {
  // Without a handler this returns false, and done is never called.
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
    // Windows that are already closed are left out, so their earlier saved state is not
    // overwritten with that of a destroyed window.
    if (!w->closed()) windows.emplace_back(w->label(), w->gtk_window());
  }
  (void)save_window_state(*dir, windows);  // a failed save is nobody's to handle
}

// Events.

Status GtkApp::emit(const std::string& event, const std::string& payload_json) {
  // No label means that every window receives the event.
  return emit_filtered(std::nullopt, event, payload_json);
}

Status GtkApp::emit_to(const std::string& window_label, const std::string& event, const std::string& payload_json) {
  return emit_filtered(window_label, event, payload_json);
}

Status GtkApp::emit_filtered(const std::optional<std::string>& window_label, const std::string& event,
                             const std::string& payload_json) {
  if (event.empty()) return make_error("an event needs a name");
  // Both checks run on the calling thread, so errors are returned at once. A success off the loop
  // means only that delivery was queued.
  if (!nlohmann::json::accept(payload_json)) return make_error("the payload of event " + event + " is not JSON");
  // The lambda holds copies of the label, the event name and the payload, because it may run later
  // on the loop. The window list is read when the lambda runs, not when the event is emitted.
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

void GtkApp::handle_call(GtkAppWindow& window, PageCall call) { router_.route(window.label(), std::move(call)); }

}  // namespace tavu::framework::gtk

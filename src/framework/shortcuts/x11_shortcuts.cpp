#include "framework/shortcuts/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>
#undef Status  // Xlib's macro; Status below is the project's result type

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "framework/shortcuts/accelerator.h"
#include "framework/shortcuts/x11_keys.h"
#include "support/fatal.h"
#include "support/guarded.h"

namespace tavu::framework {
namespace {

constexpr unsigned int kReportedMods = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
constexpr auto kKeyPollInterval = std::chrono::milliseconds(8);
constexpr guint kPressRetryMs = 4;

unsigned int x_mask(uint32_t modifiers) {
  unsigned int mask = 0;
  if (modifiers & kModShift) mask |= ShiftMask;
  if (modifiers & kModControl) mask |= ControlMask;
  if (modifiers & kModAlt) mask |= Mod1Mask;
  if (modifiers & kModSuper) mask |= Mod4Mask;
  return mask;
}

// X errors arrive through one process-wide handler; a trap records those of one display while
// passing every other display's errors on to the handler that was there before.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : lock_(mutex()) {
    trapped_display() = display;
    error_code() = Success;
    previous() = XSetErrorHandler(&ErrorTrap::handle);
  }
  ~ErrorTrap() {
    XSetErrorHandler(previous());
    trapped_display() = nullptr;
  }
  // Waits for the server to have handled every request so far; the first error code, or Success.
  int sync() {
    XSync(trapped_display(), False);
    return error_code();
  }

 private:
  static int handle(Display* display, XErrorEvent* event) {
    if (display == trapped_display()) {
      if (error_code() == Success) error_code() = event->error_code;
      return 0;
    }
    return previous() ? previous()(display, event) : 0;
  }
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static Display*& trapped_display() {
    static Display* d = nullptr;
    return d;
  }
  static int& error_code() {
    static int code = Success;
    return code;
  }
  static XErrorHandler& previous() {
    static XErrorHandler handler = nullptr;
    return handler;
  }
  std::lock_guard<std::mutex> lock_;
};

struct Grab {
  Shortcut shortcut;
  KeyCode keycode = 0;
  unsigned int mask = 0;
};

struct Registry {
  std::vector<Grab> grabs;
  std::set<KeyCode> held;                     // press reported, release not yet reported
  std::map<KeyCode, uint64_t> awaiting_release;  // press taken, release event not yet read
  uint64_t last_press = 0;
};

struct PendingPress {
  Shortcut shortcut;
  KeyCode keycode = 0;
  uint64_t id = 0;
};

class Core : public std::enable_shared_from_this<Core> {
 public:
  Core(AppHandle& app, ShortcutHandler handler, Display* events, Display* queries)
      : app_(app), handler_(std::move(handler)), events_(events), queries_(queries) {
    root_ = DefaultRootWindow(events_);
    Bool supported = False;
    XkbSetDetectableAutoRepeat(events_, True, &supported);
    lock_variants_ = {0u, LockMask, num_lock_mask(), LockMask | num_lock_mask()};
    watch_ = g_unix_fd_add(ConnectionNumber(events_), G_IO_IN, &Core::on_readable, this);
  }

  ~Core() {
    XCloseDisplay(queries_);
    XCloseDisplay(events_);
  }

  // Called by the owning service, on the event loop; release threads may still hold the core.
  void shut_down() {
    {
      std::lock_guard lock(closed_mutex_);
      closed_ = true;
    }
    closed_cv_.notify_all();
    if (watch_) g_source_remove(watch_);
    if (retry_) g_source_remove(retry_);
    watch_ = retry_ = 0;
    auto registry = registry_.lock_or_fatal();
    std::lock_guard x(x_mutex_);
    if (idle_) g_source_remove(idle_);
    idle_ = 0;
    for (const auto& grab : registry->grabs) ungrab(grab);
    registry->grabs.clear();
    XSync(events_, False);
  }

  Status register_shortcut(const Shortcut& shortcut) {
    const std::string text = format_accelerator(shortcut);
    const KeySym keysym = keysym_for_key(shortcut.key);
    if (keysym == NoSymbol) return make_error("unknown key \"" + shortcut.key + "\"");
    Grab grab{shortcut, 0, x_mask(shortcut.modifiers)};
    {
      std::lock_guard x(x_mutex_);
      grab.keycode = XKeysymToKeycode(events_, keysym);
    }
    if (grab.keycode == 0) return make_error("the key of " + text + " is not on this keyboard");

    auto registry = registry_.lock_or_fatal();
    for (const auto& existing : registry->grabs)
      if (existing.shortcut == shortcut || (existing.keycode == grab.keycode && existing.mask == grab.mask))
        return make_error("the shortcut " + text + " is already registered");
    int error = Success;
    {
      std::lock_guard x(x_mutex_);
      ErrorTrap trap(events_);
      for (unsigned int variant : lock_variants_)
        XGrabKey(events_, grab.keycode, grab.mask | variant, root_, False, GrabModeAsync, GrabModeAsync);
      error = trap.sync();
      if (error != Success) {
        ungrab(grab);
        trap.sync();
      }
    }
    schedule_queued_events();
    if (error == BadAccess) return make_error("the shortcut " + text + " is already taken by another application");
    if (error != Success) return make_error("the shortcut " + text + " could not be grabbed (X error " + std::to_string(error) + ")");
    registry->grabs.push_back(grab);
    return {};
  }

  Status unregister_shortcut(const Shortcut& shortcut) {
    auto registry = registry_.lock_or_fatal();
    auto& grabs = registry->grabs;
    for (auto it = grabs.begin(); it != grabs.end(); ++it) {
      if (!(it->shortcut == shortcut)) continue;
      {
        std::lock_guard x(x_mutex_);
        ungrab(*it);
        XSync(events_, False);
      }
      grabs.erase(it);
      schedule_queued_events();
      return {};
    }
    return make_error("the shortcut " + format_accelerator(shortcut) + " is not registered");
  }

  bool is_registered(const Shortcut& shortcut) {
    auto registry = registry_.lock_or_fatal();
    for (const auto& grab : registry->grabs)
      if (grab.shortcut == shortcut) return true;
    return false;
  }

 private:
  unsigned int num_lock_mask() {
    unsigned int mask = 0;
    XModifierKeymap* map = XGetModifierMapping(events_);
    const KeyCode num_lock = XKeysymToKeycode(events_, XK_Num_Lock);
    for (int mod = 0; map && num_lock && mod < 8; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[mod * map->max_keypermod + k] == num_lock) mask = 1u << mod;
    if (map) XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
  }

  void ungrab(const Grab& grab) {
    for (unsigned int variant : lock_variants_) XUngrabKey(events_, grab.keycode, grab.mask | variant, root_);
  }

  // Xlib may have read events into its queue during a request; the fd watch would not see them.
  void schedule_queued_events() {
    std::lock_guard x(x_mutex_);
    if (QLength(events_) > 0 && !idle_) idle_ = g_idle_add(&Core::on_idle, this);
  }

  static gboolean on_readable(gint, GIOCondition, gpointer self) {
    static_cast<Core*>(self)->dispatch_events();
    return G_SOURCE_CONTINUE;
  }
  static gboolean on_idle(gpointer self) {
    auto* core = static_cast<Core*>(self);
    {
      std::lock_guard x(core->x_mutex_);
      core->idle_ = 0;
    }
    core->dispatch_events();
    return G_SOURCE_REMOVE;
  }
  static gboolean on_retry(gpointer self) {
    auto* core = static_cast<Core*>(self);
    core->retry_ = 0;
    core->deliver_presses();
    return G_SOURCE_REMOVE;
  }

  // Event loop: reads every waiting X event, in order. With detectable autorepeat a held key
  // sends further presses without releases, so a press counts only after the key's release event.
  void dispatch_events() {
    std::vector<XKeyEvent> keys;
    {
      std::lock_guard x(x_mutex_);
      while (XPending(events_) > 0) {
        XEvent event;
        XNextEvent(events_, &event);
        if (event.type == KeyPress || event.type == KeyRelease) keys.push_back(event.xkey);
      }
    }
    for (const auto& key : keys) {
      const auto keycode = static_cast<KeyCode>(key.keycode);
      if (key.type == KeyRelease) {
        registry_.lock_or_fatal()->awaiting_release.erase(keycode);
      } else {
        take_press(keycode, key.state & kReportedMods);
      }
    }
    deliver_presses();
  }

  void take_press(KeyCode keycode, unsigned int mask) {
    auto registry = registry_.lock_or_fatal();
    for (const auto& grab : registry->grabs) {
      if (grab.keycode != keycode || grab.mask != mask) continue;
      if (registry->awaiting_release.count(keycode)) return;  // a repeat of a held key
      const uint64_t id = ++registry->last_press;
      registry->awaiting_release[keycode] = id;
      pending_.push_back({grab.shortcut, keycode, id});
      return;
    }
  }

  // Event loop: delivers queued presses in order. The loop never waits for the report lock:
  // while a release report runs on its thread, or the key's previous release is not yet
  // reported, the presses wait in the queue and are retried shortly.
  void deliver_presses() {
    while (!pending_.empty()) {
      std::unique_lock report(report_mutex_, std::try_to_lock);
      if (!report.owns_lock() || !take_key(pending_.front().keycode)) {
        if (!retry_) retry_ = g_timeout_add(kPressRetryMs, &Core::on_retry, this);
        return;
      }
      PendingPress press = pending_.front();
      pending_.pop_front();
      if (!is_registered(press.shortcut)) {
        release_key(press.keycode);
        continue;
      }
      run_guarded_main([&] { handler_(app_, press.shortcut, ShortcutState::pressed); });
      report.unlock();
      watch_release(press);
    }
  }

  void watch_release(const PendingPress& press) {
    try {
      std::thread([core = shared_from_this(), press] { core->release_thread(press); }).detach();
    } catch (const std::system_error& e) {
      write_stderr_line(std::string("failed to start the shortcut release thread: ") + e.what());
      release_key(press.keycode);
    }
  }

  // Release thread: waits until the key is up (whatever the modifiers do), then reports.
  void release_thread(const PendingPress& press) {
    run_guarded([&] {
      if (!wait_for_key_up(press.keycode)) return;
      std::lock_guard report(report_mutex_);
      if (is_registered(press.shortcut)) handler_(app_, press.shortcut, ShortcutState::released);
    });
    release_key(press.keycode);
    confirm_key_up(press);
  }

  // The key's release event normally ends the wait for it; should it never come (another client
  // grabbed the keyboard meanwhile), the event loop ends it once every earlier event is read.
  void confirm_key_up(const PendingPress& press) {
    struct Confirmation {
      std::shared_ptr<Core> core;
      PendingPress press;
    };
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* c = static_cast<Confirmation*>(data);
          if (c->core->is_closed()) return G_SOURCE_REMOVE;
          {
            std::lock_guard x(c->core->x_mutex_);
            XSync(c->core->events_, False);
          }
          c->core->dispatch_events();
          auto registry = c->core->registry_.lock_or_fatal();
          auto it = registry->awaiting_release.find(c->press.keycode);
          if (it != registry->awaiting_release.end() && it->second == c->press.id) registry->awaiting_release.erase(it);
          return G_SOURCE_REMOVE;
        },
        new Confirmation{shared_from_this(), press}, [](gpointer data) { delete static_cast<Confirmation*>(data); });
  }

  bool is_closed() {
    std::lock_guard lock(closed_mutex_);
    return closed_;
  }

  // Marks the key as pressed and not yet reported released; false while it still is.
  bool take_key(KeyCode keycode) { return registry_.lock_or_fatal()->held.insert(keycode).second; }

  bool wait_for_key_up(KeyCode keycode) {
    for (;;) {
      std::array<char, 32> keys{};
      {
        std::lock_guard q(queries_mutex_);
        XQueryKeymap(queries_, keys.data());
      }
      if (!(keys[keycode / 8] & (1 << (keycode % 8)))) return true;
      std::unique_lock lock(closed_mutex_);
      if (closed_cv_.wait_for(lock, kKeyPollInterval, [&] { return closed_; })) return false;
    }
  }

  void release_key(KeyCode keycode) {
    if (auto registry = registry_.lock()) (*registry)->held.erase(keycode);
  }

  AppHandle& app_;
  ShortcutHandler handler_;
  Display* events_;   // the event loop's connection: grabs and key events (x_mutex_)
  Display* queries_;  // the release threads' connection: key state (queries_mutex_)
  ::Window root_ = 0;
  std::array<unsigned int, 4> lock_variants_{};
  std::mutex x_mutex_;
  std::mutex queries_mutex_;
  Guarded<Registry> registry_;
  std::mutex report_mutex_;
  std::deque<PendingPress> pending_;  // event loop only
  guint watch_ = 0;
  guint retry_ = 0;
  guint idle_ = 0;  // x_mutex_
  std::mutex closed_mutex_;
  std::condition_variable closed_cv_;
  bool closed_ = false;
};

class X11GlobalShortcuts : public GlobalShortcuts {
 public:
  explicit X11GlobalShortcuts(std::shared_ptr<Core> core) : core_(std::move(core)) {}
  ~X11GlobalShortcuts() override { core_->shut_down(); }

  Result<Shortcut> parse(const std::string& accelerator) override { return parse_accelerator(accelerator); }
  Status register_shortcut(const Shortcut& shortcut) override { return core_->register_shortcut(shortcut); }
  Status unregister_shortcut(const Shortcut& shortcut) override { return core_->unregister_shortcut(shortcut); }
  bool is_registered(const Shortcut& shortcut) override { return core_->is_registered(shortcut); }

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace

Result<std::unique_ptr<GlobalShortcuts>> make_x11_shortcuts(AppHandle& app, ShortcutHandler handler,
                                                            const std::string& display_name) {
  const char* name = display_name.empty() ? nullptr : display_name.c_str();
  Display* events = XOpenDisplay(name);
  if (!events) return make_error("cannot open the X display for global shortcuts");
  Display* queries = XOpenDisplay(name);
  if (!queries) {
    XCloseDisplay(events);
    return make_error("cannot open the X display for global shortcuts");
  }
  auto core = std::make_shared<Core>(app, std::move(handler), events, queries);
  return std::unique_ptr<GlobalShortcuts>(std::make_unique<X11GlobalShortcuts>(std::move(core)));
}

}  // namespace tavu::framework

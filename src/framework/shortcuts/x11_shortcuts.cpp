#include "framework/shortcuts/x11_shortcuts.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib-unix.h>
#include <glib.h>
#undef Status  // Xlib's macro; Status below is the project's result type

#include <array>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/glib_owners.h"
#include "framework/shortcuts/accelerator.h"
#include "framework/shortcuts/shortcut_reporter.h"
#include "framework/shortcuts/x11_error_trap.h"
#include "framework/shortcuts/x11_keys.h"
#include "support/fatal.h"

namespace tavu::framework {
namespace {

constexpr unsigned int kReportedMods = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
constexpr guint kKeyPollMs = 8;

unsigned int x_mask(uint32_t modifiers) {
  unsigned int mask = 0;
  if (modifiers & kModShift) mask |= ShiftMask;
  if (modifiers & kModControl) mask |= ControlMask;
  if (modifiers & kModAlt) mask |= Mod1Mask;
  if (modifiers & kModSuper) mask |= Mod4Mask;
  return mask;
}

Status shut_down_error() { return make_error("the global-shortcut service has shut down"); }

struct Grab {
  Shortcut shortcut;
  KeyCode keycode = 0;
  unsigned int mask = 0;
};

struct HeldKey {
  Shortcut shortcut;
  bool watched = false;  // its release may never come as an event: the key state tells
};

// The X thread: owns the connection and all that is read or changed through it, and runs a GLib
// main loop of its own. Callers hand it their work and wait for the answer; it waits for nothing
// but the X server, so any thread may call in, a shortcut handler too.
class KeyGrabber {
 public:
  KeyGrabber(Display* display, std::function<void(ShortcutReport)> report)
      : display_(display),
        root_(DefaultRootWindow(display)),
        report_(std::move(report)),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_.get(), FALSE)) {
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    detectable_autorepeat_ = supported;
    lock_variants_ = {0u, LockMask, num_lock_mask(), LockMask | num_lock_mask()};
    GSource* readable = g_unix_fd_source_new(ConnectionNumber(display_), G_IO_IN);
    g_source_set_callback(readable, G_SOURCE_FUNC(&KeyGrabber::on_readable), this, nullptr);
    g_source_attach(readable, context_.get());
    g_source_unref(readable);
  }

  ~KeyGrabber() {
    stop();
    XCloseDisplay(display_);
  }

  // Throws std::system_error when the thread cannot start.
  void start() {
    thread_ = std::thread([this] { run(); });
  }

  // Ungrabs every shortcut and ends the thread; afterwards nothing is registered.
  void stop() {
    {
      std::lock_guard lock(accepting_mutex_);
      if (!accepting_ || !thread_.joinable()) return;
      accepting_ = false;
      // After every work handed on before.
      g_main_context_invoke(context_.get(), &KeyGrabber::on_stop, this);
    }
    thread_.join();
  }

  Status register_shortcut(const Shortcut& shortcut) {
    const KeySym keysym = keysym_for_key(shortcut.key);
    if (keysym == NoSymbol) return make_error("unknown key \"" + shortcut.key + "\"");
    return on_x_thread([&] { return grab(shortcut, keysym); }).value_or(shut_down_error());
  }

  Status unregister_shortcut(const Shortcut& shortcut) {
    return on_x_thread([&] { return ungrab(shortcut); }).value_or(shut_down_error());
  }

  bool is_registered(const Shortcut& shortcut) {
    return on_x_thread([&] { return find_grab(shortcut) != grabs_.end(); }).value_or(false);
  }

 private:
  using Grabs = std::vector<Grab>;

  // Runs `work` on the X thread and waits for its outcome; none once the thread has stopped.
  template <class Work>
  auto on_x_thread(Work work) -> std::optional<decltype(work())> {
    std::packaged_task<decltype(work())()> task(std::move(work));
    auto outcome = task.get_future();
    // The queued function owns the task: dropped unrun, it leaves `outcome` without a value.
    if (!hand_on([task = std::make_shared<decltype(task)>(std::move(task))] { (*task)(); })) return std::nullopt;
    try {
      return outcome.get();
    } catch (const std::future_error&) {
      return std::nullopt;
    }
  }

  bool hand_on(std::function<void()> work) {
    struct Queued {
      KeyGrabber* grabber;
      std::function<void()> work;
    };
    std::lock_guard lock(accepting_mutex_);
    if (!accepting_) return false;
    g_main_context_invoke_full(
        context_.get(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* queued = static_cast<Queued*>(data);
          queued->work();
          queued->grabber->read_events();  // a request may have read events into Xlib's queue
          return G_SOURCE_REMOVE;
        },
        new Queued{this, std::move(work)}, [](gpointer data) { delete static_cast<Queued*>(data); });
    return true;
  }

  void run() {
    g_main_context_push_thread_default(context_.get());
    run_guarded([&] { g_main_loop_run(loop_.get()); });
    g_main_context_pop_thread_default(context_.get());
  }

  static gboolean on_stop(gpointer self) {
    auto* grabber = static_cast<KeyGrabber*>(self);
    for (const auto& grab : grabber->grabs_) grabber->ungrab_keys(grab);
    grabber->grabs_.clear();
    XSync(grabber->display_, False);
    g_main_loop_quit(grabber->loop_.get());
    return G_SOURCE_REMOVE;
  }

  unsigned int num_lock_mask() {
    unsigned int mask = 0;
    XModifierKeymap* map = XGetModifierMapping(display_);
    const KeyCode num_lock = XKeysymToKeycode(display_, XK_Num_Lock);
    for (int mod = 0; map && num_lock && mod < 8; ++mod)
      for (int k = 0; k < map->max_keypermod; ++k)
        if (map->modifiermap[mod * map->max_keypermod + k] == num_lock) mask = 1u << mod;
    if (map) XFreeModifiermap(map);
    return mask ? mask : Mod2Mask;
  }

  // The rest runs on the X thread.

  Grabs::iterator find_grab(const Shortcut& shortcut) {
    for (auto it = grabs_.begin(); it != grabs_.end(); ++it)
      if (it->shortcut == shortcut) return it;
    return grabs_.end();
  }

  Status grab(const Shortcut& shortcut, KeySym keysym) {
    const std::string text = format_accelerator(shortcut);
    Grab grab{shortcut, XKeysymToKeycode(display_, keysym), x_mask(shortcut.modifiers)};
    if (grab.keycode == 0) return make_error("the key of " + text + " is not on this keyboard");
    for (const auto& existing : grabs_)
      if (existing.shortcut == shortcut || (existing.keycode == grab.keycode && existing.mask == grab.mask))
        return make_error("the shortcut " + text + " is already registered");
    X11ErrorTrap trap(display_);
    for (unsigned int variant : lock_variants_)
      XGrabKey(display_, grab.keycode, grab.mask | variant, root_, False, GrabModeAsync, GrabModeAsync);
    const int error = trap.sync();
    if (error != Success) {
      ungrab_keys(grab);
      trap.sync();
    }
    if (error == BadAccess) return make_error("the shortcut " + text + " is already taken by another application");
    if (error != Success)
      return make_error("the shortcut " + text + " could not be grabbed (X error " + std::to_string(error) + ")");
    grabs_.push_back(grab);
    return {};
  }

  Status ungrab(const Shortcut& shortcut) {
    auto it = find_grab(shortcut);
    if (it == grabs_.end()) return make_error("the shortcut " + format_accelerator(shortcut) + " is not registered");
    ungrab_keys(*it);
    XSync(display_, False);
    grabs_.erase(it);
    return {};
  }

  void ungrab_keys(const Grab& grab) {
    for (unsigned int variant : lock_variants_) XUngrabKey(display_, grab.keycode, grab.mask | variant, root_);
  }

  static gboolean on_readable(gint, GIOCondition, gpointer self) {
    static_cast<KeyGrabber*>(self)->read_events();
    return G_SOURCE_CONTINUE;
  }

  // Key events come only while a grab of this client holds the keyboard; each is read in order.
  void read_events() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress) take_press(event.xkey);
      if (event.type == KeyRelease) take_release(event.xkey);
    }
    if (!key_poll_ && watching()) key_poll_ = attach_key_poll();
  }

  // With detectable autorepeat a held key repeats its press without releases: no new press.
  void take_press(const XKeyEvent& key) {
    const auto keycode = static_cast<KeyCode>(key.keycode);
    if (!grab_key_) grab_key_ = keycode;
    if (held_.count(keycode)) return;
    for (const auto& grab : grabs_) {
      if (grab.keycode != keycode || grab.mask != (key.state & kReportedMods)) continue;
      held_[keycode] = {grab.shortcut, !detectable_autorepeat_};
      report_({grab.shortcut, keycode, ShortcutState::pressed});
      return;
    }
  }

  // Without detectable autorepeat a release event may be one of a repeat: the key state tells.
  void take_release(const XKeyEvent& key) {
    const auto keycode = static_cast<KeyCode>(key.keycode);
    if (detectable_autorepeat_) release(keycode);
    if (grab_key_ != keycode) return;
    // The keyboard grab ends with this key; the releases of keys still down go to other windows.
    grab_key_.reset();
    for (auto& entry : held_) entry.second.watched = true;
  }

  void release(KeyCode keycode) {
    auto it = held_.find(keycode);
    if (it == held_.end()) return;
    report_({it->second.shortcut, keycode, ShortcutState::released});
    held_.erase(it);
  }

  bool watching() const {
    for (const auto& entry : held_)
      if (entry.second.watched) return true;
    return false;
  }

  guint attach_key_poll() {
    GSource* poll = g_timeout_source_new(kKeyPollMs);
    g_source_set_callback(poll, &KeyGrabber::on_key_poll, this, nullptr);
    const guint id = g_source_attach(poll, context_.get());
    g_source_unref(poll);
    return id;
  }

  static gboolean on_key_poll(gpointer self) {
    auto* grabber = static_cast<KeyGrabber*>(self);
    grabber->release_watched_keys_up();
    if (grabber->watching()) return G_SOURCE_CONTINUE;
    grabber->key_poll_ = 0;
    return G_SOURCE_REMOVE;
  }

  void release_watched_keys_up() {
    std::array<char, 32> down{};
    XQueryKeymap(display_, down.data());
    read_events();  // the events sent before that answer come first
    std::vector<KeyCode> up;
    for (const auto& [keycode, state] : held_)
      if (state.watched && !(down[keycode / 8] & (1 << (keycode % 8)))) up.push_back(keycode);
    for (KeyCode keycode : up) release(keycode);
  }

  Display* display_;
  ::Window root_;
  std::function<void(ShortcutReport)> report_;
  GMainContextPtr context_;  // declared before loop_, which is made on it
  GMainLoopPtr loop_;
  std::thread thread_;
  // Guards accepting_, so that no work is handed on once stopping; no other lock is taken under it.
  std::mutex accepting_mutex_;
  bool accepting_ = true;
  // Set before the thread starts, then the X thread's only:
  bool detectable_autorepeat_ = false;
  std::array<unsigned int, 4> lock_variants_{};
  Grabs grabs_;
  std::map<KeyCode, HeldKey> held_;  // press reported, release not yet
  std::optional<KeyCode> grab_key_;  // the key whose press started the keyboard grab now active
  guint key_poll_ = 0;               // checks the watched keys' state while there are any
};

class X11GlobalShortcuts : public GlobalShortcuts {
 public:
  X11GlobalShortcuts(std::shared_ptr<KeyGrabber> grabber, std::shared_ptr<ShortcutReporter> reporter)
      : grabber_(std::move(grabber)), reporter_(std::move(reporter)) {}
  ~X11GlobalShortcuts() override {
    grabber_->stop();
    reporter_->close();
  }

  Result<Shortcut> parse(const std::string& accelerator) override { return parse_accelerator(accelerator); }
  Status register_shortcut(const Shortcut& shortcut) override { return grabber_->register_shortcut(shortcut); }
  Status unregister_shortcut(const Shortcut& shortcut) override { return grabber_->unregister_shortcut(shortcut); }
  bool is_registered(const Shortcut& shortcut) override { return grabber_->is_registered(shortcut); }

 private:
  std::shared_ptr<KeyGrabber> grabber_;
  std::shared_ptr<ShortcutReporter> reporter_;
};

}  // namespace

Result<std::unique_ptr<GlobalShortcuts>> make_x11_shortcuts(AppHandle& app, ShortcutHandler handler,
                                                            const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.empty() ? nullptr : display_name.c_str());
  if (!display) return make_error("cannot open the X display for global shortcuts");
  auto reporter = std::make_shared<ShortcutReporter>(app, std::move(handler));
  auto grabber =
      std::make_shared<KeyGrabber>(display, [reporter](ShortcutReport report) { reporter->post(std::move(report)); });
  try {
    reporter->start([grabber = std::weak_ptr(grabber)](const Shortcut& shortcut) {
      auto alive = grabber.lock();
      return alive && alive->is_registered(shortcut);
    });
    grabber->start();
  } catch (const std::system_error& e) {
    reporter->close();
    return make_error(std::string("cannot start the global-shortcut threads: ") + e.what());
  }
  return std::unique_ptr<GlobalShortcuts>(
      std::make_unique<X11GlobalShortcuts>(std::move(grabber), std::move(reporter)));
}

}  // namespace tavu::framework

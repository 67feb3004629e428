/*
 * Provides system-wide shortcuts through the desktop portal's GlobalShortcuts D-Bus interface. A
 * mutex-guarded Registry holds the registered shortcuts and is shared by PortalGlobalShortcuts,
 * which the application calls from any thread, and PortalClient, which runs its own GLib main loop
 * on a dedicated thread. Each registration change asks the client to rebuild: close the current
 * session, call CreateSession, then BindShortcuts with every registry entry. Activated and
 * Deactivated signals from the current session become pressed and released reports handed to a
 * ShortcutReporter. A generation counter discards answers meant for an older session or for a
 * portal that has since gone away.
 */
#include "framework/shortcuts/portal_shortcuts.h"

#include <gio/gio.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "framework/glib_owners.h"
#include "framework/shortcuts/accelerator.h"
#include "framework/shortcuts/portal_trigger.h"
#include "framework/shortcuts/shortcut_reporter.h"
#include "support/fatal.h"

namespace tavu::framework {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRegistryInterface = "org.freedesktop.host.portal.Registry";
// Limit in milliseconds for every portal call, both the asynchronous ones on the portal thread and
// the synchronous probe.
constexpr int kCallTimeoutMs = 25000;

struct Entry {
  Shortcut shortcut;
  // Used to match the portal's answers and signals to an entry; because it is the canonical text,
  // two equal shortcuts always share one id.
  std::string id;       // the shortcut's id in the portal session: its canonical accelerator
  std::string trigger;  // the preferred trigger
  // A number taken from Registry::next_key_ and passed in every report for this entry; numbers are
  // not reused after removal.
  unsigned int key = 0;
};

// Whether the desktop's description of a trigger names the shortcut: the trigger asked for, or
// an accelerator text of the same shortcut ("Ctrl+Shift+M", "LOGO+m").
bool names_shortcut(const std::string& description, const Entry& entry) {
  // The exact trigger asked for is checked first, so a desktop that echoes it back needs no
  // parsing.
  if (description == entry.trigger) return true;
  std::string text = description;
  // Each "LOGO" is replaced with "Super" so parse_accelerator's modifier names accept it: "LOGO+m"
  // becomes "Super+m", which gives Super with key "M". The search restarts from the start, and it
  // ends because "Super" does not contain "LOGO".
  for (auto at = text.find("LOGO"); at != std::string::npos; at = text.find("LOGO")) text.replace(at, 4, "Super");
  auto parsed = parse_accelerator(text);
  return parsed && *parsed == entry.shortcut;
}

// The registry: read and changed from any thread.
class Registry {
 public:
  // The whole check-and-insert runs under one lock, so two threads cannot both add the same
  // shortcut.
  Status add(const Shortcut& shortcut, std::string trigger) {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (entry.shortcut == shortcut)
        return make_error("the shortcut " + format_accelerator(shortcut) + " is already registered");
    // next_key_ only ever grows, so a shortcut removed and added again gets a new key.
    entries_.push_back({shortcut, format_accelerator(shortcut), std::move(trigger), next_key_++});
    return {};
  }

  Status remove(const Shortcut& shortcut) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->shortcut != shortcut) continue;
      // The function returns right after erase, since the iterator is invalid from then on; at
      // most one entry matches because add refuses duplicates.
      entries_.erase(it);
      return {};
    }
    return make_error("the shortcut " + format_accelerator(shortcut) + " is not registered");
  }

  bool contains(const Shortcut& shortcut) {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (entry.shortcut == shortcut) return true;
    return false;
  }

  // Returns a copy, so the caller can use the entry after the lock is released, even if another
  // thread removes it.
  std::optional<Entry> find(const std::string& id) {
    std::lock_guard lock(mutex_);
    for (const auto& entry : entries_)
      if (entry.id == id) return entry;
    return std::nullopt;
  }

  // A snapshot copy, so bind can build its request without holding the lock.
  std::vector<Entry> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<Entry> entries_;
  unsigned int next_key_ = 1;
};

// The portal thread: owns the connection, the portal session and what the portal told of it.
class PortalClient {
 public:
  // Each client has its own main context and loop, so portal callbacks run only on its own thread.
  // sender_path_ is derived once from this connection's unique name, because the portal's request
  // paths are built from that name.
  PortalClient(GObjectPtr<GDBusConnection> bus, std::string app_name, std::string app_id,
               std::shared_ptr<Registry> registry, std::function<void(ShortcutReport)> report)
      : bus_(std::move(bus)),
        app_name_(std::move(app_name)),
        app_id_(std::move(app_id)),
        registry_(std::move(registry)),
        report_(std::move(report)),
        sender_path_(request_path_part(g_dbus_connection_get_unique_name(bus_.get()))),
        context_(g_main_context_new()),
        loop_(g_main_loop_new(context_.get(), FALSE)),
        cancellable_(g_cancellable_new()) {}

  ~PortalClient() { stop(); }

  // Throws std::system_error when the thread cannot start.
  void start() {
    // The thread captures this, so the client must outlive it; stop joins it, and the destructor
    // calls stop.
    thread_ = std::thread([this] { run(); });
  }

  void stop() {
    {
      std::lock_guard lock(accepting_mutex_);
      // Nothing to do if stop has already run or the thread never started; this makes the
      // destructor's second call a no-op.
      if (!accepting_ || !thread_.joinable()) return;
      accepting_ = false;
      // on_stop is queued while still under the lock, so no rebind can be queued after it.
      g_main_context_invoke(context_.get(), &PortalClient::on_stop, this);
    }
    // The join happens outside the lock; run only returns after on_stop has quit the loop and
    // every pending call has finished.
    thread_.join();
  }

  // Binds the registry as it is then, in a new session.
  void rebind() {
    std::lock_guard lock(accepting_mutex_);
    // Once stopping has begun, rebind queues nothing, so no work arrives after on_stop.
    if (!accepting_) return;
    // rebuild runs on the portal thread, which is the only place the session fields are touched.
    g_main_context_invoke(
        context_.get(),
        [](gpointer self) -> gboolean {
          static_cast<PortalClient*>(self)->rebuild();
          return G_SOURCE_REMOVE;
        },
        this);
  }

 private:
  using Reply = std::function<void(GVariant* reply, GError* error)>;
  using Response = std::function<void(guint32 code, GVariant* results)>;

  // A unique bus name as a request path takes it: ":1.42" is "1_42".
  static std::string request_path_part(const char* unique_name) {
    // A null name gives an empty part; a name without a leading colon is used as it is, with dots
    // replaced.
    std::string part = unique_name && unique_name[0] == ':' ? unique_name + 1 : (unique_name ? unique_name : "");
    for (char& c : part)
      if (c == '.') c = '_';
    return part;
  }

  void run() {
    // Pushing the context as the thread default makes the asynchronous D-Bus calls and the signal
    // subscriptions made here deliver their callbacks on this loop.
    g_main_context_push_thread_default(context_.get());
    run_guarded([&] {
      // These subscriptions last for the whole thread, across portal restarts and sessions; the
      // handler filters by owner and session.
      for (const char* name : {"Activated", "Deactivated", "ShortcutsChanged"}) subscribe_shortcut_signal(name);
      // The watch reports the portal when it first appears, and again each time a new owner takes
      // the name.
      watch_ = g_bus_watch_name_on_connection(bus_.get(), kPortalName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                              &PortalClient::on_portal_appeared, &PortalClient::on_portal_vanished,
                                              this, nullptr);
      // Runs until on_stop quits the loop.
      g_main_loop_run(loop_.get());
      // The calls still on their way end as cancelled.
      while (pending_calls_ > 0) g_main_context_iteration(context_.get(), TRUE);
    });
    g_main_context_pop_thread_default(context_.get());
  }

  // Runs on the portal thread. The Close message is flushed before the subscriptions go, and the
  // cancel comes before the quit, so the drain loop in run only sees cancelled calls. Removing the
  // request subscriptions also frees their Waiting data.
  static gboolean on_stop(gpointer data) {
    auto* self = static_cast<PortalClient*>(data);
    self->close_session();
    g_dbus_connection_flush_sync(self->bus_.get(), nullptr, nullptr);
    if (self->watch_) g_bus_unwatch_name(self->watch_);
    for (guint id : self->subscriptions_) g_dbus_connection_signal_unsubscribe(self->bus_.get(), id);
    self->subscriptions_.clear();
    g_cancellable_cancel(self->cancellable_.get());
    g_main_loop_quit(self->loop_.get());
    return G_SOURCE_REMOVE;
  }

  // The rest runs on the portal thread.

  static void on_portal_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
    auto* self = static_cast<PortalClient*>(data);
    // Seeing the same owner again changes nothing; a new owner means the old portal's session and
    // held keys are gone.
    if (self->owner_ == owner) return;
    self->portal_gone();
    self->owner_ = owner;
    // The rebuild follows the Register answer whatever it was, because an error only means an
    // older portal; the rebuild does not run if the call is cancelled.
    self->register_app_id([self] { self->rebuild(); });
  }

  static void on_portal_vanished(GDBusConnection*, const gchar*, gpointer data) {
    static_cast<PortalClient*>(data)->portal_gone();
  }

  // Its sessions went with it, and no release comes for what was held down.
  void portal_gone() {
    // Bumping the generation makes the answers to requests sent to the old portal stale.
    ++generation_;
    release_held();
    // The session is dropped without sending Close, since the portal that owned it is gone.
    session_.clear();
    owner_.clear();
  }

  // Newer portals tie an application that is not sandboxed to its id this way, before any other
  // call; older ones do not know the interface.
  void register_app_id(std::function<void()> then) {
    // Both the reply and any error are ignored.
    call(kPortalPath, kRegistryInterface, "Register", g_variant_new("(sa{sv})", app_id_.c_str(), nullptr), nullptr,
         [then = std::move(then)](GVariant*, GError*) { then(); });
  }

  void rebuild() {
    // Bumping the generation first makes any CreateSession or BindShortcuts still on its way
    // stale, so only the newest rebuild can set session_.
    ++generation_;
    close_session();
    // With no portal, or with no shortcuts left, there is no session at all, so unregistering the
    // last shortcut closes it.
    if (owner_.empty() || registry_->entries().empty()) return;
    const unsigned int generation = generation_;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    // This token is both the request's handle_token and the last element of the path request
    // subscribes on, so the Response signal can be matched to this call.
    const std::string token = next_token();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(next_token().c_str()));
    request("CreateSession", token, g_variant_new("(a{sv})", &options),
            [this, generation](guint32 code, GVariant* results) {
              const std::string session = session_handle(results);
              if (generation != generation_) {
                // A session that arrives for a stale rebuild is closed at once so it does not
                // linger in the portal.
                if (!session.empty()) close_session(session);
                return;
              }
              if (code != 0 || session.empty()) {
                write_stdout_line("The desktop did not open a global-shortcut session (response " +
                                  std::to_string(code) + ")");
                return;
              }
              session_ = session;
              // The same generation goes to bind, so a rebuild that comes while binding makes
              // bind's answer stale as well.
              bind(generation);
            });
  }

  static std::string session_handle(GVariant* results) {
    GVariantPtr handle(g_variant_lookup_value(results, "session_handle", nullptr));
    if (!handle) return {};
    // The handle is accepted as either a string or an object path; g_variant_get_string reads
    // both. Any other type gives an empty handle, which rebuild treats as failure.
    if (!g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) &&
        !g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH))
      return {};
    return g_variant_get_string(handle.get(), nullptr);
  }

  void bind(unsigned int generation) {
    // Entries added after this snapshot are bound by the rebuild that their own rebind queues.
    const auto entries = registry_->entries();
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    for (const auto& entry : entries) {
      GVariantBuilder properties;
      g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
      // The portal shows this text to the user, for example "App: Ctrl+Shift+M".
      const std::string description = app_name_ + ": " + entry.id;
      g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(description.c_str()));
      g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(entry.trigger.c_str()));
      g_variant_builder_add(&shortcuts, "(sa{sv})", entry.id.c_str(), &properties);
    }
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    const std::string token = next_token();
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // The empty string is the parent window identifier, so no window is given.
    request(
        "BindShortcuts", token, g_variant_new("(oa(sa{sv})sa{sv})", session_.c_str(), &shortcuts, "", &options),
        [this, generation](guint32 code, GVariant* results) {
          if (generation != generation_) return;
          if (code != 0) {
            write_stdout_line("The desktop did not bind the global shortcuts (response " + std::to_string(code) + ")");
            return;
          }
          GVariantPtr bound(g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
          // The lookup checks the expected type, so a differently shaped answer is ignored.
          if (bound) take_triggers(bound.get());
        });
  }

  // Names each trigger the desktop bound in place of the one asked for, once.
  void take_triggers(GVariant* shortcuts) {
    GVariantIter iter;
    g_variant_iter_init(&iter, shortcuts);
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    // "&s" borrows the id from the container, while "@a{sv}" gives a new reference that owned
    // releases at the end of each turn.
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &properties)) {
      const GVariantPtr owned(properties);
      const gchar* description = nullptr;
      auto entry = registry_->find(id);
      if (!entry || !g_variant_lookup(properties, "trigger_description", "&s", &description) || !*description) continue;
      // When the desktop uses the requested shortcut, any remembered other trigger is forgotten,
      // so a later change away from it is reported again.
      if (names_shortcut(description, *entry)) {
        named_triggers_.erase(entry->id);
        continue;
      }
      auto& named = named_triggers_[entry->id];
      // A trigger already reported for this id is not reported again on a repeated
      // ShortcutsChanged.
      if (named == description) continue;
      named = description;
      write_stdout_line("The desktop bound the global shortcut " + entry->id + " to " + description);
    }
  }

  void close_session() {
    // A no-op when there is no session; otherwise closing also releases the keys that are held.
    if (session_.empty()) return;
    close_session(session_);
    session_.clear();
    release_held();
  }

  // A one-way Close with no reply expected. It does not touch session_, so it can also close a
  // stale session handed to a discarded answer.
  void close_session(const std::string& session) {
    GDBusMessage* message =
        g_dbus_message_new_method_call(kPortalName, session.c_str(), "org.freedesktop.portal.Session", "Close");
    g_dbus_message_set_flags(message, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
    g_dbus_connection_send_message(bus_.get(), message, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
    g_object_unref(message);
  }

  void release_held() {
    for (const auto& id : held_)
      if (auto entry = registry_->find(id)) report_({entry->shortcut, entry->key, ShortcutState::released});
    held_.clear();
  }

  // Tokens run "tavu1", "tavu2" and so on per client, so no two requests share a path.
  std::string next_token() { return "tavu" + std::to_string(++tokens_); }

  // Calls a portal method that answers through a request object: the answer's Response signal is
  // subscribed to before the call, on the path the portal makes from our name and the token.
  void request(const char* method, const std::string& token, GVariant* params, Response on_response) {
    struct Waiting {
      PortalClient* self;
      guint id = 0;
      Response on_response;
    };
    // For bus name ":1.42" and token "tavu3" the path ends ".../request/1_42/tavu3".
    const std::string path = "/org/freedesktop/portal/desktop/request/" + sender_path_ + "/" + token;
    // Waiting is owned by the subscription: the destroy notify frees it when the subscription is
    // removed, whether by the Response, by a refused call, or by on_stop.
    auto* waiting = new Waiting{this, 0, std::move(on_response)};
    const guint id = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalName, "org.freedesktop.portal.Request", "Response", path.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar*, GVariant* params,
           gpointer data) {
          auto* waiting = static_cast<Waiting*>(data);
          PortalClient* self = waiting->self;
          // Signals from a sender other than the current portal owner, or with an unexpected
          // signature, leave the subscription in place.
          if (sender != self->owner_ || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ua{sv})"))) return;
          // The callback is moved out first, because unsubscribe frees waiting and the callback
          // must outlive it.
          Response on_response = std::move(waiting->on_response);
          self->unsubscribe(waiting->id);  // frees `waiting`
          guint32 code = 0;
          GVariant* results = nullptr;
          g_variant_get(params, "(u@a{sv})", &code, &results);
          const GVariantPtr owned(results);
          // The callers treat code 0 as success and anything else as refusal.
          on_response(code, results);
        },
        waiting, [](gpointer data) { delete static_cast<Waiting*>(data); });
    // The id can be stored after subscribing because this runs on the portal thread, whose loop
    // cannot deliver the signal before this function returns.
    waiting->id = id;
    subscriptions_.insert(id);
    call(kPortalPath, kShortcutsInterface, method, params, G_VARIANT_TYPE("(o)"),
         [this, id, method = std::string(method)](GVariant*, GError* error) {
           // A successful reply only carries the request path; the result comes through the
           // Response signal.
           if (!error) return;
           // After a refused call no Response will come, so the subscription and its Waiting are
           // removed here.
           unsubscribe(id);
           write_stdout_line("The desktop portal refused " + method + " of the global shortcuts: " + error->message);
         });
  }

  void unsubscribe(guint id) {
    // Only ids still tracked are removed, so a second unsubscribe of the same id (for example from
    // on_stop) does nothing.
    if (!subscriptions_.erase(id)) return;
    g_dbus_connection_signal_unsubscribe(bus_.get(), id);
  }

  void call(const char* path, const char* interface, const char* method, GVariant* params,
            const GVariantType* reply_type, Reply done) {
    struct Pending {
      PortalClient* self;
      Reply done;
    };
    // Counted until the callback runs, so run can wait for every call before the thread ends.
    ++pending_calls_;
    g_dbus_connection_call(
        bus_.get(), kPortalName, path, interface, method, params, reply_type, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
        cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Pending is freed on every path, including cancellation.
          std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
          GError* error = nullptr;
          const GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error));
          const GErrorPtr owned(error);
          --pending->self->pending_calls_;
          // A cancelled call means the client is stopping, so its continuation is not run.
          if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          pending->done(reply.get(), error);
        },
        new Pending{this, std::move(done)});
  }

  void subscribe_shortcut_signal(const char* name) {
    // The GLib sender filter uses the well-known name; on_shortcut_signal also checks the current
    // unique owner.
    subscriptions_.insert(g_dbus_connection_signal_subscribe(bus_.get(), kPortalName, kShortcutsInterface, name,
                                                             kPortalPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                             &PortalClient::on_shortcut_signal, this, nullptr));
  }

  static void on_shortcut_signal(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* name,
                                 GVariant* params, gpointer data) {
    auto* self = static_cast<PortalClient*>(data);
    // Signals are ignored while there is no session, or when they come from an owner other than
    // the current one.
    if (sender != self->owner_ || self->session_.empty()) return;
    const std::string signal = name;
    if (signal == "ShortcutsChanged" && g_variant_is_of_type(params, G_VARIANT_TYPE("(oa(sa{sv}))"))) {
      const gchar* session = nullptr;
      GVariant* shortcuts = nullptr;
      g_variant_get(params, "(&o@a(sa{sv}))", &session, &shortcuts);
      const GVariantPtr owned(shortcuts);
      // Trigger changes for any other session, such as a stale one, are ignored.
      if (session == self->session_) self->take_triggers(shortcuts);
      return;
    }
    if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(osta{sv})"))) return;
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    // Passing nullptr skips the timestamp and options, which are not used.
    g_variant_get(params, "(&o&sta{sv})", &session, &id, nullptr, nullptr);
    if (session != self->session_) return;
    if (signal == "Activated") self->press(id);
    if (signal == "Deactivated") self->release(id);
  }

  void press(const std::string& id) {
    auto entry = registry_->find(id);
    // Unknown ids are dropped, and a repeated Activated for an id already held reports the press
    // only once.
    if (!entry || !held_.insert(id).second) return;
    report_({entry->shortcut, entry->key, ShortcutState::pressed});
  }

  void release(const std::string& id) {
    // Only ids that were pressed are released; if the entry has been removed meanwhile, the
    // release is cleared silently.
    if (!held_.erase(id)) return;
    if (auto entry = registry_->find(id)) report_({entry->shortcut, entry->key, ShortcutState::released});
  }

  GObjectPtr<GDBusConnection> bus_;
  const std::string app_name_;
  const std::string app_id_;
  std::shared_ptr<Registry> registry_;
  std::function<void(ShortcutReport)> report_;
  const std::string sender_path_;
  GMainContextPtr context_;  // declared before loop_, which is made on it
  GMainLoopPtr loop_;
  GObjectPtr<GCancellable> cancellable_;
  std::thread thread_;
  // Guards accepting_, so that no work is handed on once stopping; no other lock is taken under it.
  std::mutex accepting_mutex_;
  // True from construction; it only becomes false in stop.
  bool accepting_ = true;
  // The portal thread's only:
  guint watch_ = 0;
  std::set<guint> subscriptions_;
  int pending_calls_ = 0;
  unsigned int tokens_ = 0;
  unsigned int generation_ = 0;  // a new session or a portal gone makes the answers to older requests stale
  std::string owner_;            // the portal's unique name; empty while there is none
  std::string session_;          // the session the registry is bound in
  std::set<std::string> held_;   // ids pressed and not yet released
  // Keeps take_triggers from printing the same substitute trigger more than once.
  std::map<std::string, std::string> named_triggers_;  // id: the other trigger last named
};

class PortalGlobalShortcuts : public GlobalShortcuts {
 public:
  PortalGlobalShortcuts(std::shared_ptr<Registry> registry, std::unique_ptr<PortalClient> client,
                        std::shared_ptr<ShortcutReporter> reporter)
      : registry_(std::move(registry)), client_(std::move(client)), reporter_(std::move(reporter)) {}
  ~PortalGlobalShortcuts() override {
    // The client is stopped first, so no more reports are posted to a closed reporter.
    client_->stop();
    reporter_->close();
  }

  Result<Shortcut> parse(const std::string& accelerator) override { return parse_accelerator(accelerator); }

  Status register_shortcut(const Shortcut& shortcut) override {
    // The trigger is computed before the registry changes, so a shortcut the portal cannot express
    // is never added.
    auto trigger = portal_trigger(shortcut);
    if (!trigger) return make_error(trigger.error());
    if (Status added = registry_->add(shortcut, std::move(*trigger)); !added) return added;
    // The rebind happens only after a successful add; the portal is updated on its own thread, so
    // success here does not mean the desktop bound it.
    client_->rebind();
    return {};
  }

  Status unregister_shortcut(const Shortcut& shortcut) override {
    if (Status removed = registry_->remove(shortcut); !removed) return removed;
    client_->rebind();
    return {};
  }

  bool is_registered(const Shortcut& shortcut) override { return registry_->contains(shortcut); }

 private:
  std::shared_ptr<Registry> registry_;
  std::unique_ptr<PortalClient> client_;
  std::shared_ptr<ShortcutReporter> reporter_;
};

class UnavailableShortcuts final : public GlobalShortcuts {
 public:
  explicit UnavailableShortcuts(std::string reason) : reason_(std::move(reason)) {}
  Result<Shortcut> parse(const std::string& accelerator) override { return parse_accelerator(accelerator); }
  Status register_shortcut(const Shortcut&) override { return make_error(reason_); }
  // Nothing can be registered, so every unregister reports the shortcut as not registered.
  Status unregister_shortcut(const Shortcut& shortcut) override {
    return make_error("the shortcut " + format_accelerator(shortcut) + " is not registered");
  }
  bool is_registered(const Shortcut&) override { return false; }

 private:
  std::string reason_;
};

Result<GObjectPtr<GDBusConnection>> connect(const std::string& bus_address) {
  GError* error = nullptr;
  // An empty address means the session bus address; otherwise the given address is copied, so the
  // rest treats both the same.
  GCharPtr address(bus_address.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error)
                                       : g_strdup(bus_address.c_str()));
  if (!address) return make_error("no session bus: " + take_error_message(error, "unknown error"));
  GObjectPtr<GDBusConnection> bus(
      g_dbus_connection_new_for_address_sync(address.get(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error));
  if (!bus) return make_error("cannot connect to the session bus: " + take_error_message(error, "unknown error"));
  // Without this, a closed bus connection would end the whole process.
  g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

// The portal's GlobalShortcuts interface version; an error when the portal does not offer it.
Status probe_portal(GDBusConnection* bus, const std::string& app_id) {
  // The app id is registered before any other portal call, as register_app_id does, and the probe
  // goes on whatever the answer.
  GVariantPtr registered(g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, kRegistryInterface, "Register",
                                                     g_variant_new("(sa{sv})", app_id.c_str(), nullptr), nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr));
  GError* error = nullptr;
  GVariantPtr version(g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties",
                                                  "Get", g_variant_new("(ss)", kShortcutsInterface, "version"),
                                                  G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                                                  nullptr, &error));
  // Reading the interface's version property fails when the portal has no GlobalShortcuts
  // interface; the D-Bus error text then becomes the reason.
  if (!version) return make_error(take_error_message(error, "no answer"));
  return {};
}

}  // namespace

Result<std::unique_ptr<GlobalShortcuts>> make_portal_shortcuts(AppHandle& app, ShortcutHandler handler,
                                                               const std::string& bus_address) {
  auto bus = connect(bus_address);
  if (!bus) return make_error(bus.error());
  // The probe runs synchronously here, so an unsupported desktop is reported to the caller instead
  // of failing later on the thread.
  if (Status offered = probe_portal(bus->get(), app.info().identifier); !offered)
    return make_error("the desktop portal offers no global shortcuts (" + offered.error() + ")");
  auto registry = std::make_shared<Registry>();
  auto reporter = std::make_shared<ShortcutReporter>(app, std::move(handler));
  auto client =
      std::make_unique<PortalClient>(std::move(*bus), app.info().name, app.info().identifier, registry,
                                     [reporter](ShortcutReport report) { reporter->post(std::move(report)); });
  try {
    // The reporter can ask whether a shortcut is still registered at the moment it delivers a
    // report.
    reporter->start([registry](const Shortcut& shortcut) { return registry->contains(shortcut); });
    client->start();
  } catch (const std::system_error& e) {
    // If the client thread fails to start, its thread_ is not joinable, so destroying the client
    // does not join anything.
    reporter->close();
    return make_error(std::string("cannot start the global-shortcut threads: ") + e.what());
  }
  return std::unique_ptr<GlobalShortcuts>(
      std::make_unique<PortalGlobalShortcuts>(std::move(registry), std::move(client), std::move(reporter)));
}

std::unique_ptr<GlobalShortcuts> make_unavailable_shortcuts(std::string reason) {
  return std::make_unique<UnavailableShortcuts>(std::move(reason));
}

}  // namespace tavu::framework

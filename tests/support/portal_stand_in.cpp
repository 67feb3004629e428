/*
 * Acts as a GlobalShortcuts portal backend on the session bus so tests can drive a real
 * xdg-desktop-portal frontend against it. The constructor writes a portal file pointing the
 * frontend at the backend name and starts a thread whose GLib loop owns the bus connection and
 * answers calls through on_call and on_property. start_frontend launches the frontend with that
 * portal directory and waits for it; CreateSession and BindShortcuts calls are recorded under
 * mutex_ for binds(), and activate or deactivate send signals to the latest bound session.
 */
#include "support/portal_stand_in.h"

#include <fstream>

namespace tavu::testing {
namespace {

constexpr const char* kBackendName = "org.freedesktop.impl.portal.desktop.tavutest";
constexpr const char* kDesktopName = "tavutest";
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.impl.portal.GlobalShortcuts";

// Introspection data for the interface registered at kPath; its method and signal signatures must
// match what on_call parses and emit sends.
constexpr const char* kBackendXml = R"xml(<node>
 <interface name="org.freedesktop.impl.portal.GlobalShortcuts">
  <method name="CreateSession">
   <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
   <arg type="s" name="app_id" direction="in"/><arg type="a{sv}" name="options" direction="in"/>
   <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <method name="BindShortcuts">
   <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
   <arg type="a(sa{sv})" name="shortcuts" direction="in"/><arg type="s" name="parent_window" direction="in"/>
   <arg type="a{sv}" name="options" direction="in"/>
   <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <method name="ListShortcuts">
   <arg type="o" name="handle" direction="in"/><arg type="o" name="session_handle" direction="in"/>
   <arg type="u" name="response" direction="out"/><arg type="a{sv}" name="results" direction="out"/>
  </method>
  <signal name="Activated">
   <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
   <arg type="a{sv}" name="options"/>
  </signal>
  <signal name="Deactivated">
   <arg type="o" name="session_handle"/><arg type="s" name="shortcut_id"/><arg type="t" name="timestamp"/>
   <arg type="a{sv}" name="options"/>
  </signal>
  <signal name="ShortcutsChanged">
   <arg type="o" name="session_handle"/><arg type="a(sa{sv})" name="shortcuts"/>
  </signal>
  <property name="version" type="u" access="read"/>
 </interface>
</node>)xml";

// Opens a new connection of its own to the session bus, so run can close it at the end without
// affecting any other user of the bus.
GDBusConnection* connect_session_bus() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!address) return nullptr;
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr);
  g_free(address);
  return bus;
}

}  // namespace

PortalStandIn::PortalStandIn(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_ / "portals");
  // This file tells a frontend started with the XDG_DESKTOP_PORTAL_DIR and XDG_CURRENT_DESKTOP
  // values of start_frontend that kBackendName serves kInterface for this desktop.
  std::ofstream(dir_ / "portals" / (std::string(kDesktopName) + ".portal"))
      << "[portal]\nDBusName=" << kBackendName << "\nInterfaces=" << kInterface << "\nUseIn=" << kDesktopName << "\n";
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // The thread sets ready_ once it holds the backend name, and the constructor waits for that so a
  // frontend is not started before the backend can answer.
  thread_ = std::thread([this] { run(); });
  wait_until([&] {
    std::lock_guard lock(mutex_);
    return ready_;
  });
}

PortalStandIn::~PortalStandIn() {
  // The frontend is stopped first, while the loop can still answer it.
  stop_frontend();
  g_main_context_invoke(
      context_,
      [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

bool PortalStandIn::start_frontend() {
  frontend_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/libexec/xdg-desktop-portal", "-r"}, dir_ / "frontend",
      std::map<std::string, std::string>{{"XDG_DESKTOP_PORTAL_DIR", (dir_ / "portals").string()},
                                         {"XDG_CURRENT_DESKTOP", kDesktopName}});
  // Asked before it owns its name, the bus would start another frontend, without the backend.
  const bool named = wait_until(
      [] {
        return run_command({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                            "org.freedesktop.portal.Desktop"})
                   .output.find("true") != std::string::npos;
      },
      std::chrono::seconds(60));
  // False when either wait runs out; the second one checks that the frontend actually exposes the
  // GlobalShortcuts version property.
  return named && wait_until(portal_offers_global_shortcuts, std::chrono::seconds(60));
}

void PortalStandIn::stop_frontend() {
  if (!frontend_) return;
  frontend_->terminate();
  frontend_.reset();
}

std::vector<PortalBind> PortalStandIn::binds() const {
  std::lock_guard lock(mutex_);
  return binds_;
}

void PortalStandIn::answer_with_trigger(std::string description) {
  std::lock_guard lock(mutex_);
  answer_trigger_ = std::move(description);
}

void PortalStandIn::activate(const std::string& shortcut_id) { emit("Activated", shortcut_id); }
void PortalStandIn::deactivate(const std::string& shortcut_id) { emit("Deactivated", shortcut_id); }

void PortalStandIn::emit(const char* signal, const std::string& shortcut_id) {
  std::string session;
  {
    std::lock_guard lock(mutex_);
    // Signals go to the session of the latest bind, and nothing is sent before any bind. The
    // session is copied so the signal goes out without holding the lock.
    if (!binds_.empty()) session = binds_.back().session;
  }
  if (session.empty()) return;
  g_dbus_connection_emit_signal(bus_, nullptr, kPath, kInterface, signal,
                                g_variant_new("(ost@a{sv})", session.c_str(), shortcut_id.c_str(),
                                              static_cast<guint64>(g_get_monotonic_time() / 1000),
                                              g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
                                nullptr);
  // Flushed so the signal has left before the call returns and the test carries on.
  g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
}

void PortalStandIn::run() {
  // Made thread-default before connecting so incoming method calls are dispatched on this thread's
  // loop.
  g_main_context_push_thread_default(context_);
  bus_ = connect_session_bus();
  guint object = 0;
  if (bus_) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kBackendXml, nullptr);
    static const GDBusInterfaceVTable vtable{&PortalStandIn::on_call, &PortalStandIn::on_property, nullptr, {}};
    object = g_dbus_connection_register_object(bus_, kPath, node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", kBackendName, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
      std::lock_guard lock(mutex_);
      // ready_ stays false when the bus is unreachable, the call fails or the reply is other than
      // 1.
      ready_ = result == 1;
    }
  }
  g_main_loop_run(loop_);
  if (object) g_dbus_connection_unregister_object(bus_, object);
  if (bus_) {
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
  }
  g_main_context_pop_thread_default(context_);
}

void PortalStandIn::on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                            GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<PortalStandIn*>(data);
  const std::string name = method;
  GVariantBuilder results;
  g_variant_builder_init(&results, G_VARIANT_TYPE_VARDICT);
  if (name == "CreateSession") {
    const gchar* session = nullptr;
    const gchar* app_id = nullptr;
    g_variant_get(params, "(&o&o&s@a{sv})", nullptr, &session, &app_id, nullptr);
    std::lock_guard lock(self->mutex_);
    // Remembers which app opened each session, so later binds on that session can report it.
    self->session_apps_[session] = app_id;
  } else if (name == "BindShortcuts") {
    const gchar* session = nullptr;
    GVariantIter* shortcuts = nullptr;
    g_variant_get(params, "(&o&oa(sa{sv})&s@a{sv})", nullptr, &session, &shortcuts, nullptr, nullptr);
    GVariantBuilder bound;
    g_variant_builder_init(&bound, G_VARIANT_TYPE("a(sa{sv})"));
    const gchar* id = nullptr;
    GVariant* properties = nullptr;
    // The lock spans the whole loop, so binds() never sees only part of one call's shortcuts.
    std::lock_guard lock(self->mutex_);
    while (g_variant_iter_next(shortcuts, "(&s@a{sv})", &id, &properties)) {
      const gchar* trigger = "";
      const gchar* description = "";
      g_variant_lookup(properties, "preferred_trigger", "&s", &trigger);
      g_variant_lookup(properties, "description", "&s", &description);
      self->binds_.push_back({session, self->session_apps_[session], id, trigger});
      // The answer_with_trigger text, when set, replaces the trigger reported back for every
      // shortcut, while the recorded bind keeps the preferred one.
      const std::string answered = self->answer_trigger_.value_or(trigger);
      GVariantBuilder answer;
      g_variant_builder_init(&answer, G_VARIANT_TYPE_VARDICT);
      g_variant_builder_add(&answer, "{sv}", "description", g_variant_new_string(description));
      g_variant_builder_add(&answer, "{sv}", "trigger_description", g_variant_new_string(answered.c_str()));
      g_variant_builder_add(&bound, "(sa{sv})", id, &answer);
      // The @a{sv} form handed over a reference, dropped here after each shortcut.
      g_variant_unref(properties);
    }
    g_variant_iter_free(shortcuts);
    g_variant_builder_add(&results, "{sv}", "shortcuts", g_variant_builder_end(&bound));
  }
  // Every method answers response 0; results stay empty except for BindShortcuts.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(ua{sv})", 0u, &results));
}

GVariant* PortalStandIn::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GError**,
                                     gpointer) {
  // Any property asked for reads as 1.
  return g_variant_new_uint32(1);
}

bool portal_offers_global_shortcuts() {
  // A zero exit status from this property read means the frontend exposes GlobalShortcuts.
  return run_command({"gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                      "/org/freedesktop/portal/desktop", "--method", "org.freedesktop.DBus.Properties.Get",
                      "org.freedesktop.portal.GlobalShortcuts", "version"})
             .exit_code == 0;
}

}  // namespace tavu::testing

/*
 * Serves a minimal status notifier watcher on the session bus from a private GLib main context
 * running on its own thread. The constructor creates the context and loop, then starts run. run
 * opens its own bus connection, exports the watcher object, asks for the well-known name and then
 * spins the loop until the destructor queues a quit onto that context. The method and property
 * callbacks run on that thread and share items_ and ready_ with callers on other threads through
 * mutex_.
 */
#include "support/watcher_stand_in.h"

namespace tavu::testing {
namespace {

// This is introspection data for the exported interface. run registers only the first interface of
// the parsed node.
constexpr const char* kWatcherXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
 </interface>
</node>)xml";

}  // namespace

WatcherStandIn::WatcherStandIn() {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  // The thread is started last, once context_ and loop_ exist, because run uses both at once.
  thread_ = std::thread([this] { run(); });
}

WatcherStandIn::~WatcherStandIn() {
  // The quit is queued onto the loop's own context, so g_main_loop_quit runs on the watcher
  // thread. The loop and context are released only after join, once run has stopped using them.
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

void WatcherStandIn::run() {
  // Making the context the thread default means the connection created below dispatches its
  // messages to this thread's loop.
  g_main_context_push_thread_default(context_);
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // A private connection made here is tied to this thread's context, and closing it at the end
  // affects no other connection in the process.
  GDBusConnection* bus =
      g_dbus_connection_new_for_address_sync(address,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error);
  g_free(address);
  // Errors are discarded. A failed connection leaves bus null and ready_ false, and the loop still
  // runs so the destructor can stop it.
  g_clear_error(&error);
  guint object = 0;
  if (bus) {
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    // The table is static so it outlives the registration. this is passed as user data and reaches
    // both callbacks as their last argument.
    static const GDBusInterfaceVTable vtable{&WatcherStandIn::on_call, &WatcherStandIn::on_property, nullptr, {}};
    object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                               nullptr, nullptr);
    g_dbus_node_info_unref(node);
    // This blocking call is made on the watcher thread before its loop runs. ready_ becomes true
    // only when the reply's value is 1, and a failed call leaves it false.
    GVariant* reply =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (reply) {
      guint32 result = 0;
      g_variant_get(reply, "(u)", &result);
      g_variant_unref(reply);
      std::lock_guard lock(mutex_);
      ready_ = result == 1;
    }
  }
  g_main_loop_run(loop_);
  // The object is unregistered after the loop ends and before the connection is closed and
  // released.
  if (object) g_dbus_connection_unregister_object(bus, object);
  if (bus) {
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  g_main_context_pop_thread_default(context_);
}

bool WatcherStandIn::ready() const {
  std::lock_guard lock(mutex_);
  return ready_;
}

std::vector<std::string> WatcherStandIn::registered_items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

void WatcherStandIn::on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                             GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<WatcherStandIn*>(data);
  // Only item registrations are recorded; every other method, host registration included, gets an
  // empty reply.
  if (std::string(method) == "RegisterStatusNotifierItem") {
    const gchar* service = nullptr;
    g_variant_get(params, "(&s)", &service);
    std::lock_guard lock(self->mutex_);
    // A service given as an object path is prefixed with the caller's unique bus name, so "/item"
    // from ":1.5" is stored as ":1.5/item". A bus name is stored as given, and repeated
    // registrations are appended again.
    self->items_.push_back(service[0] == '/' ? std::string(sender) + service : std::string(service));
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* WatcherStandIn::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                      GError**, gpointer data) {
  auto* self = static_cast<WatcherStandIn*>(data);
  const std::string property = name;
  // These are fixed answers: a host always reads as registered and the version as 0. Any other
  // property name returns the list of registered items.
  if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
  if (property == "ProtocolVersion") return g_variant_new_int32(0);
  std::lock_guard lock(self->mutex_);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& item : self->items_) g_variant_builder_add(&items, "s", item.c_str());
  return g_variant_builder_end(&items);
}

}  // namespace tavu::testing

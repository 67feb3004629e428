/*
 * Decides at startup whether this process is the application's first instance by asking the
 * session bus for the application id as a name. The owner keeps a BusInstance, which holds the
 * connection, the name and the exported org.freedesktop.Application object, and forwards each
 * Activate call to the handler set by on_activate. A later process instead calls Activate on the
 * owner and reports whether it answered.
 */
#include "framework/gtk/single_instance.h"

#include <gio/gio.h>

#include <algorithm>
#include <optional>

#include "framework/glib_owners.h"

namespace tavu::framework::gtk {
namespace {

constexpr const char* kApplicationXml = R"xml(<node>
 <interface name="org.freedesktop.Application">
  <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
 </interface>
</node>)xml";
// Each synchronous bus call waits up to 25 seconds.
constexpr int kCallTimeoutMs = 25000;
// The RequestName flag that refuses to wait in line for the name, and below it the reply meaning
// the caller now owns the name.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;

// The object path of an application id: "com.dovane.tavu" is "/com/dovane/tavu".
std::string object_path(const std::string& app_id) {
  // For "org.example.my-app" the path is "/org/example/my_app": dots become slashes, and dashes,
  // which object paths do not allow, become underscores.
  std::string path = "/" + app_id;
  std::replace(path.begin(), path.end(), '.', '/');
  std::replace(path.begin(), path.end(), '-', '_');
  return path;
}

class BusInstance final : public SingleInstance {
 public:
  BusInstance(GObjectPtr<GDBusConnection> bus, const std::string& app_id)
      : bus_(std::move(bus)), name_(bus_.get(), app_id) {}

  // On the default main context, where its calls are answered.
  bool export_application(const std::string& app_id) {
    GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(kApplicationXml, nullptr));
    // Only method calls are handled. The object's user data is this instance, so object_ keeps the
    // registration no longer than the instance lives.
    static const GDBusInterfaceVTable vtable{&BusInstance::on_call, nullptr, nullptr, {}};
    const guint id = g_dbus_connection_register_object(bus_.get(), object_path(app_id).c_str(), node->interfaces[0],
                                                       &vtable, this, nullptr, nullptr);
    if (id == 0) return false;
    object_.emplace(bus_.get(), id);
    return true;
  }

  void on_activate(std::function<void()> handler) override { handler_ = std::move(handler); }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<BusInstance*>(data);
    // The call is answered before the handler runs, so a slow handler does not keep the caller
    // waiting toward its timeout.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (self->handler_) self->handler_();
  }

  GObjectPtr<GDBusConnection> bus_;
  OwnedBusName name_;
  // Members are destroyed in reverse order: the object is unregistered, then the name is released,
  // then the connection is dropped.
  std::optional<ExportedObject> object_;  // goes before the name
  std::function<void()> handler_;
};

GObjectPtr<GDBusConnection> connect_session_bus(std::string& why) {
  GError* error = nullptr;
  GCharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error));
  if (!address) {
    why = take_error_message(error, "no session bus");
    return nullptr;
  }
  GObjectPtr<GDBusConnection> bus(
      g_dbus_connection_new_for_address_sync(address.get(),
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, &error));
  if (!bus) why = take_error_message(error, "cannot connect to the session bus");
  // Keeps a closed bus connection from ending the whole process.
  if (bus) g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
  return bus;
}

}  // namespace

InstanceClaim claim_single_instance(const std::string& app_id) {
  InstanceClaim claim;
  auto bus = connect_session_bus(claim.detail);
  if (!bus) return claim;
  GError* error = nullptr;
  GVariantPtr reply(
      g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                  "RequestName", g_variant_new("(su)", app_id.c_str(), kDoNotQueue),
                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error));
  if (!reply) {
    claim.detail = take_error_message(error, "the bus did not answer");
    return claim;
  }
  guint32 outcome = 0;
  // Any outcome but primary ownership, such as the name already being held by another process,
  // falls through to asking that owner to activate.
  g_variant_get(reply.get(), "(u)", &outcome);
  if (outcome == kPrimaryOwner) {
    auto instance = std::make_unique<BusInstance>(std::move(bus), app_id);
    // If the export fails, the kind stays unclaimed and the instance is dropped.
    if (!instance->export_application(app_id)) {
      claim.detail = "cannot export the application object";
      return claim;
    }
    claim.kind = InstanceClaim::Kind::first;
    claim.instance = std::move(instance);
    return claim;
  }
  // The empty dictionary is the platform data; NO_AUTO_START keeps the bus from launching a
  // process for the name if its owner has just gone.
  GVariantPtr activated(g_dbus_connection_call_sync(
      bus.get(), app_id.c_str(), object_path(app_id).c_str(), "org.freedesktop.Application", "Activate",
      g_variant_new("(a{sv})", nullptr), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error));
  claim.kind = activated ? InstanceClaim::Kind::other_activated : InstanceClaim::Kind::other_silent;
  if (!activated) claim.detail = take_error_message(error, "no answer");
  return claim;
}

}  // namespace tavu::framework::gtk

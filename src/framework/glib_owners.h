#pragma once
// Owners for GLib and GDBus resources: each releases what it holds when it goes, on every path.

#include <gio/gio.h>

#include <memory>
#include <string>
#include <utility>

namespace tavu::framework {

struct GFreeDeleter {
  void operator()(void* memory) const { g_free(memory); }
};
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
struct GVariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
struct GVariantIterFree {
  void operator()(GVariantIter* iter) const { g_variant_iter_free(iter); }
};
struct GBytesUnref {
  void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct GDBusNodeInfoUnref {
  void operator()(GDBusNodeInfo* node) const { g_dbus_node_info_unref(node); }
};
struct GMainContextUnref {
  void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
struct GMainLoopUnref {
  void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};

// Memory from g_malloc: strings, decoded bytes.
template <class T>
using GMemoryPtr = std::unique_ptr<T, GFreeDeleter>;
using GCharPtr = GMemoryPtr<char>;
// One reference to a GObject (a connection, a pixbuf, a stream, ...).
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;
using GVariantIterPtr = std::unique_ptr<GVariantIter, GVariantIterFree>;
using GBytesPtr = std::unique_ptr<GBytes, GBytesUnref>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GDBusNodeInfoPtr = std::unique_ptr<GDBusNodeInfo, GDBusNodeInfoUnref>;
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextUnref>;
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopUnref>;

// The message of the error a call left in its GError** out-parameter, which this frees; `fallback`
// when the call left none.
inline std::string take_error_message(GError* error, const char* fallback) {
  const GErrorPtr owned(error);
  return owned ? owned->message : fallback;
}

// An object exported on a D-Bus connection; unexported when its owner goes.
class ExportedObject {
 public:
  ExportedObject(GDBusConnection* bus, guint id) : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), id_(id) {}
  ~ExportedObject() { g_dbus_connection_unregister_object(bus_.get(), id_); }
  ExportedObject(const ExportedObject&) = delete;
  ExportedObject& operator=(const ExportedObject&) = delete;

 private:
  GObjectPtr<GDBusConnection> bus_;
  guint id_;
};

// A well-known name the connection was granted; released when its owner goes.
class OwnedBusName {
 public:
  OwnedBusName(GDBusConnection* bus, std::string name)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))), name_(std::move(name)) {}
  ~OwnedBusName() {
    GVariantPtr reply(g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
        g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
  }
  OwnedBusName(const OwnedBusName&) = delete;
  OwnedBusName& operator=(const OwnedBusName&) = delete;

 private:
  GObjectPtr<GDBusConnection> bus_;
  std::string name_;
};

// A watch of a D-Bus name; stopped when its owner goes.
class NameWatch {
 public:
  explicit NameWatch(guint id) : id_(id) {}
  ~NameWatch() { g_bus_unwatch_name(id_); }
  NameWatch(const NameWatch&) = delete;
  NameWatch& operator=(const NameWatch&) = delete;

 private:
  guint id_;
};

}  // namespace tavu::framework

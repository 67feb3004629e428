// StatusNotifierItem and its com.canonical.dbusmenu menu, exported with GDBus on the event loop.
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "framework/frame_pacer.h"
#include "framework/glib_owners.h"
#include "framework/tray/tray_backends.h"
#include "support/fatal.h"

namespace tavu::framework {
namespace {

// Introspection data parsed by export_object for the item path. item_call answers its methods and
// item_property answers every property declared here; names it does not handle fall to an empty
// string.
constexpr const char* kItemXml = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
</node>)xml";

// Introspection data for the menu path, answered by menu_call and menu_property; GDBus checks
// calls against it before dispatching.
constexpr const char* kMenuXml = R"xml(<node>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
   <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
   <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
   <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg name="ids" type="ai" direction="in"/>
   <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
 </interface>
</node>)xml";

// One icon pixmap for the item: ARGB32 in network byte order, fitted into kTrayIconSize.
GVariant* icon_pixmaps(const Image& image) {
  const Image fitted = fit_image(image, kTrayIconSize);
  std::vector<guchar> argb(fitted.rgba.size());
  // Each 4-byte pixel moves from R,G,B,A to A,R,G,B: bytes 10,20,30,255 become 255,10,20,30. The
  // loop steps by 4, so it relies on the fitted buffer being whole pixels.
  for (std::size_t i = 0; i < argb.size(); i += 4) {
    argb[i] = fitted.rgba[i + 3];
    argb[i + 1] = fitted.rgba[i];
    argb[i + 2] = fitted.rgba[i + 1];
    argb[i + 3] = fitted.rgba[i + 2];
  }
  // The bytes are copied into the variant, so argb may be freed on return.
  GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // The floating byte array is consumed by the builder through "@ay"; the returned array is
  // floating too, so callers ref_sink it.
  g_variant_builder_add(&builder, "(ii@ay)", int(fitted.width), int(fitted.height), data);
  return g_variant_builder_end(&builder);
}

// A floating empty a(iiay), used for the overlay and attention pixmaps and the tooltip icon.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

// Shared ownership is required: report_icon calls shared_from_this, so the object must be made by
// make_shared as make_status_notifier_icon does.
class StatusNotifierIcon : public SystemTrayIcon, public std::enable_shared_from_this<StatusNotifierIcon> {
 public:
  StatusNotifierIcon(AppHandle& app, const TrayConfig& config, GDBusConnection* bus)
      : app_(app), config_(config), bus_(G_DBUS_CONNECTION(g_object_ref(bus))) {
    // The counter makes each icon in the process take its own name: the second icon in process
    // 4321 is "org.kde.StatusNotifierItem-4321-2".
    static std::atomic<int> counter{0};
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(++counter);
    // ref_sink takes ownership of the floating array; make_tray_icon checks config.icon with
    // valid_image before this runs.
    pixmaps_.reset(g_variant_ref_sink(icon_pixmaps(config.icon)));
  }

  // Exports the item and its menu, takes the well-known name and registers with the watcher.
  Status start() {
    // The objects are exported before the name is taken and the watcher is asked last, so the item
    // is fully present when the watcher looks it up by name. An early return leaves what was done
    // in the optional members, undone when the object is destroyed.
    if (Status done = export_object(kItemXml, kTrayItemPath, &item_vtable(), item_); !done) return done;
    if (Status done = export_object(kMenuXml, kTrayMenuPath, &menu_vtable(), menu_); !done) return done;
    if (Status done = request_name(); !done) return done;
    if (Status done = register_with_watcher(); !done) return done;
    // A watcher that starts again (a restarted panel) forgets its items: register again.
    watch_.emplace(g_bus_watch_name_on_connection(bus_.get(), "org.kde.StatusNotifierWatcher",
                                                  G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                  &StatusNotifierIcon::on_watcher_appeared, nullptr, this, nullptr));
    return {};
  }

  const std::string& id() const override { return config_.id; }
  AppHandle& app() override { return app_; }
  TrayBackend backend() const override { return TrayBackend::status_notifier; }
  std::string bus_name() const override { return bus_name_; }

  // Only the newest image is kept: several calls before the pacer runs replace pending_icon_, and
  // one NewIcon covers them. The conversion and signal happen later in apply_pending_icon, so this
  // never waits for the loop.
  Status set_icon(const Image& icon) override {
    if (!valid_image(icon)) return make_error("the tray icon image is not a valid RGBA image");
    {
      std::lock_guard lock(mutex_);
      pending_icon_ = icon;
    }
    icon_pacer_.request();
    return {};
  }

 private:
  // Takes the pending image under the lock, converts it with no lock held, then swaps it in under
  // the lock. item_property therefore never waits for a conversion. When an earlier run already
  // took the image, it returns with no signal.
  void apply_pending_icon() {
    std::optional<Image> icon;
    {
      std::lock_guard lock(mutex_);
      icon.swap(pending_icon_);
    }
    if (!icon) return;
    GVariantPtr pixmaps(g_variant_ref_sink(icon_pixmaps(*icon)));
    {
      std::lock_guard lock(mutex_);
      std::swap(pixmaps_, pixmaps);
    }
    pixmaps.reset();  // the old icon, outside the lock
    // NewIcon makes hosts read IconPixmap again, which now returns the new array.
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kTrayItemPath, "org.kde.StatusNotifierItem", "NewIcon", nullptr,
                                  nullptr);
  }

  // Registers the parsed interface with this as user data and no free function. The registration
  // lives in the ExportedObject kept in the given optional, so it lasts no longer than the object.
  Status export_object(const char* xml, const char* path, const GDBusInterfaceVTable* vtable,
                       std::optional<ExportedObject>& exported) {
    GError* error = nullptr;
    GDBusNodeInfoPtr node(g_dbus_node_info_new_for_xml(xml, &error));
    if (!node) return failure(std::string("the interface of ") + path + " could not be read", error);
    const guint id =
        g_dbus_connection_register_object(bus_.get(), path, node->interfaces[0], vtable, this, nullptr, &error);
    // Zero is GDBus's failure value for a registration id.
    if (id == 0) return failure(std::string(path) + " could not be exported", error);
    exported.emplace(bus_.get(), id);
    return {};
  }

  // Asks the bus daemon for bus_name_ directly rather than through the name-owning helpers,
  // waiting up to 2000 ms.
  Status request_name() {
    GError* error = nullptr;
    GVariantPtr reply(
        g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", bus_name_.c_str(), 4u /* do not queue */),
                                    G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error));
    if (!reply) return failure("the name " + bus_name_ + " could not be requested", error);
    guint32 result = 0;
    g_variant_get(reply.get(), "(u)", &result);
    // In the D-Bus RequestName replies, 1 means primary owner; any other reply is treated as
    // failure here.
    const bool primary_owner = result == 1;
    if (!primary_owner) return make_error("the name " + bus_name_ + " is owned by another connection");
    // name_ keeps the ownership so that it is given up when the object is destroyed.
    name_.emplace(bus_.get(), bus_name_);
    return {};
  }

  // Passes the well-known name, not a path, and waits up to 5000 ms. With no reply type given, any
  // reply counts as success. This is called both from start and again from on_watcher_appeared on
  // the event loop.
  Status register_with_watcher() {
    GError* error = nullptr;
    GVariantPtr reply(g_dbus_connection_call_sync(bus_.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                                  "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
                                                  g_variant_new("(s)", bus_name_.c_str()), nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error));
    if (!reply) return failure("the StatusNotifierWatcher did not register the item", error);
    return {};
  }

  // The step that failed with the GError's message (the D-Bus error for calls); frees the error.
  static Error failure(const std::string& step, GError* error) {
    // The error is owned from here on; with a null error only the step is reported.
    const GErrorPtr owned(error);
    return make_error(owned ? step + ": " + owned->message : step);
  }

  // GDBus reports the name as appeared at once when it already has an owner. std::exchange returns
  // false only for that first report, so only later appearances register again.
  static void on_watcher_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    // The first report is the watcher we have just registered with. A refusal now leaves the
    // icon as it is: the next watcher to appear is asked again.
    if (std::exchange(self->watcher_seen_, true)) static_cast<void>(self->register_with_watcher());
  }

  // Reports are delivered on the event loop (GDBus dispatches there); a fatal stop ends the process.
  void report_icon(MouseButton button) {
    // Holds a reference through both handler calls, so a handler that drops the last outside
    // reference does not destroy the icon mid-report.
    auto self = shared_from_this();
    // One activation is reported as a full click: down, then up, each through its own guarded
    // call.
    for (auto state : {MouseButtonState::down, MouseButtonState::up}) {
      TrayIconEvent event{TrayIconEvent::Kind::click, button, state};
      if (config_.on_icon_event) run_guarded_main([&] { config_.on_icon_event(*self, event); });
    }
  }

  void report_menu(int index) {
    // Ids are 1-based: with three entries, id 2 is config_.menu[1]. Id 0, the root that known
    // accepts, is dropped here, as are disabled entries.
    if (index < 1 || index > static_cast<int>(config_.menu.size())) return;
    const MenuItem& item = config_.menu[index - 1];
    if (!item.enabled || !config_.on_menu_event) return;
    MenuEvent event{item.id};
    run_guarded_main([&] { config_.on_menu_event(app_, event); });
  }

  // --- org.kde.StatusNotifierItem

  static const GDBusInterfaceVTable& item_vtable() {
    // Holds no set_property entry, since every property is read-only.
    static const GDBusInterfaceVTable vtable{
        &StatusNotifierIcon::item_call, &StatusNotifierIcon::item_property, nullptr, {}};
    return vtable;
  }

  static void item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    // Replies first, so the caller does not wait for the handler. Unhandled methods such as Scroll
    // still get an empty reply and report nothing. The x and y arguments are ignored.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    const std::string name = method;
    if (name == "Activate") self->report_icon(MouseButton::left);
    if (name == "SecondaryActivate") self->report_icon(MouseButton::middle);
    if (name == "ContextMenu") self->report_icon(MouseButton::right);
  }

  static GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError**, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    // The Id comes from the app's identifier, not from config_.id.
    if (name == "Id") return g_variant_new_string(self->app_.info().identifier.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") {
      // An extra reference is returned under the lock, so apply_pending_icon swapping pixmaps_
      // cannot free the array GDBus is sending.
      std::lock_guard lock(self->mutex_);
      return g_variant_ref(self->pixmaps_.get());
    }
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "ToolTip") {
      const std::string text = self->config_.tooltip.value_or("");
      // The tooltip fields are icon name, icon pixmaps, title and text; the configured text goes
      // in the title slot. With no tooltip, the title is empty.
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), text.c_str(), "");
    }
    // When true, the host shows the menu on left click instead of calling Activate.
    if (name == "ItemIsMenu") return g_variant_new_boolean(self->config_.show_menu_on_left_click);
    if (name == "Menu") return g_variant_new_object_path(kTrayMenuPath);
    return g_variant_new_string("");  // Title, icon names, theme path, movie name: none
  }

  // --- com.canonical.dbusmenu: item 0 is the root, items 1..n the configured entries.

  static const GDBusInterfaceVTable& menu_vtable() {
    static const GDBusInterfaceVTable vtable{
        &StatusNotifierIcon::menu_call, &StatusNotifierIcon::menu_property, nullptr, {}};
    return vtable;
  }

  // Precondition: index is between 0 and menu.size(), which callers check with known. The root
  // gets only children-display; each entry gets type, label, enabled and visible.
  GVariant* item_properties(int index) const {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    if (index == 0) {
      g_variant_builder_add(&props, "{sv}", "children-display", g_variant_new_string("submenu"));
    } else {
      const MenuItem& item = config_.menu[index - 1];
      g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("standard"));
      g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(item.text.c_str()));
      g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
      g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
    return g_variant_builder_end(&props);
  }

  // Only the root has children, and only when depth is not 0. Entries are leaves, so any other
  // depth, including dbusmenu's -1, lists every entry once: GetLayout(0, 0) gives the root alone;
  // GetLayout(0, -1) gives the root with all entries; GetLayout(2, 5) gives entry 2 alone.
  GVariant* layout(int index, int depth) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (index == 0 && depth != 0)
      for (int i = 1; i <= static_cast<int>(config_.menu.size()); ++i)
        g_variant_builder_add(&children, "v", layout(i, depth - 1));
    return g_variant_new("(i@a{sv}@av)", index, item_properties(index), g_variant_builder_end(&children));
  }

  // Accepts 0 (the root) through menu.size().
  bool known(int index) const { return index >= 0 && index <= static_cast<int>(config_.menu.size()); }

  static void menu_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierIcon*>(data);
    const std::string name = method;
    if (name == "GetLayout") {
      gint32 parent = 0, depth = 0;
      // The property-name filter is skipped, so every property is returned.
      g_variant_get(params, "(ii@as)", &parent, &depth, nullptr);
      if (!self->known(parent)) return unknown_item(invocation, parent);
      g_dbus_method_invocation_return_value(invocation,
                                            g_variant_new("(u@(ia{sv}av))", kRevision, self->layout(parent, depth)));
    } else if (name == "GetGroupProperties") {
      GVariantIter* ids_out = nullptr;
      g_variant_get(params, "(aias)", &ids_out, nullptr);
      // Takes ownership of the iterator allocated by g_variant_get.
      const GVariantIterPtr ids(ids_out);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      gint32 id = 0;
      while (g_variant_iter_next(ids.get(), "i", &id))
        if (self->known(id)) g_variant_builder_add(&out, "(i@a{sv})", id, self->item_properties(id));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&out)));
    } else if (name == "GetProperty") {
      gint32 id = 0;
      const gchar* prop = nullptr;
      // "&s" borrows the string from params, which outlives this call.
      g_variant_get(params, "(i&s)", &id, &prop);
      if (!self->known(id)) return unknown_item(invocation, id);
      // item_properties returns a floating variant; ref_sink takes it so it is freed at scope end.
      // g_variant_lookup_value returns a new reference held by value.
      const GVariantPtr props(g_variant_ref_sink(self->item_properties(id)));
      const GVariantPtr value(g_variant_lookup_value(props.get(), prop, nullptr));
      if (!value) {
        g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownProperty",
                                                   "no such property");
        return;
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
    } else if (name == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
      const std::string kind = event;
      if (!self->known(id)) return unknown_item(invocation, id);
      // Replies before reporting, as item_call does. Event kinds other than "clicked" are
      // acknowledged and ignored.
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (kind == "clicked") self->report_menu(id);
    } else if (name == "EventGroup") {
      GVariantIter* events_out = nullptr;
      g_variant_get(params, "(a(isvu))", &events_out);
      const GVariantIterPtr events(events_out);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      std::vector<int> clicked;
      gint32 id = 0;
      const gchar* event = nullptr;
      // Unknown ids go into idErrors; clicks are gathered and reported after the reply, in array
      // order, as Event does.
      while (g_variant_iter_next(events.get(), "(i&svu)", &id, &event, nullptr, nullptr)) {
        if (!self->known(id))
          g_variant_builder_add(&errors, "i", id);
        else if (std::string(event) == "clicked")
          clicked.push_back(id);
      }
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      for (int index : clicked) self->report_menu(index);
    } else if (name == "AboutToShow") {
      // false: the layout never changes (kRevision is fixed), so the host need not fetch it again.
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                    g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
    } else {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                 "no such method");
    }
  }

  // For id 7 on a three-entry menu the message is "no menu item 7".
  static void unknown_item(GDBusMethodInvocation* invocation, int id) {
    const std::string message = "no menu item " + std::to_string(id);
    g_dbus_method_invocation_return_dbus_error(invocation, "com.canonical.dbusmenu.Error.UnknownId", message.c_str());
  }

  static GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError**, gpointer) {
    const std::string name = property;
    // Reports version 3 of the dbusmenu protocol; the fallback below answers IconThemePath, the
    // one remaining declared property, with an empty string array.
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
  }

  static constexpr guint32 kRevision = 1;  // the menu never changes after it is built

  AppHandle& app_;
  TrayConfig config_;
  GObjectPtr<GDBusConnection> bus_;
  std::string bus_name_;
  // Read and set only by on_watcher_appeared on the event loop.
  bool watcher_seen_ = false;
  std::mutex mutex_;
  // Read by item_property and replaced by apply_pending_icon, both under mutex_.
  GVariantPtr pixmaps_;
  std::optional<Image> pending_icon_;  // under mutex_
  // Undone in reverse order: the item, the menu, the watch, then the name.
  std::optional<OwnedBusName> name_;
  std::optional<NameWatch> watch_;
  std::optional<ExportedObject> menu_;
  std::optional<ExportedObject> item_;
  FramePacer icon_pacer_{[this] { apply_pending_icon(); }};  // last: destroyed first
};

}  // namespace

Result<std::shared_ptr<SystemTrayIcon>> make_status_notifier_icon(AppHandle& app, const TrayConfig& config,
                                                                  GDBusConnection* bus) {
  // make_shared is needed for shared_from_this in report_icon. When start fails, the icon is
  // destroyed here and its members undo whatever start had already done.
  auto icon = std::make_shared<StatusNotifierIcon>(app, config, bus);
  if (Status started = icon->start(); !started) return make_error(started.error());
  return std::shared_ptr<SystemTrayIcon>(std::move(icon));
}

}  // namespace tavu::framework

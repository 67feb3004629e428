// The tray icon on a private session bus: as a StatusNotifierItem read and driven over D-Bus
// through a watcher stand-in, and as the XEmbed fallback when no watcher runs.
#include "framework/tray/tray.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <future>
#include <mutex>
#include <thread>

#include "support/fake_app_handle.h"
#include "support/process.h"
#include "support/test_environment.h"
#include "support/watcher_stand_in.h"

namespace tavu::framework {
namespace {

using testing::wait_until;

// A copy of one icon event plus the id of the icon it came from, so tests can inspect it after the
// handler returns.
struct IconReport {
  TrayIconEvent::Kind kind;
  MouseButton button;
  MouseButtonState state;
  std::string tray_id;
};

// Red, green and blue pixels, then a half-transparent white one.
Image test_image() { return Image{2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128}}; }

// Base fixture that builds the tray configuration and records every menu and icon event under
// `mutex_`. Tests read copies through `menu_events()` and `icon_events()`, and subclasses create
// `tray_` in their `SetUp`.
class TrayTest : public ::testing::Test {
 protected:
  // The menu ids show, toggle_mute and quit are listed in this order. The layout test expects this
  // order to become menu ids 1, 2 and 3.
  TrayConfig config() {
    TrayConfig c;
    c.id = "tray";
    c.icon = test_image();
    // Turned off so the item must report `ItemIsMenu` as false.
    c.show_menu_on_left_click = false;
    c.menu = {{"show", "Show Tavu", true}, {"toggle_mute", "Mute/Unmute", true}, {"quit", "Quit", true}};
    c.on_menu_event = [this](AppHandle&, const MenuEvent& e) {
      std::lock_guard lock(mutex_);
      menu_events_.push_back(e.id);
    };
    c.on_icon_event = [this](TrayIcon& icon, const TrayIconEvent& e) {
      std::lock_guard lock(mutex_);
      icon_events_.push_back({e.kind, e.button, e.state, icon.id()});
    };
    return c;
  }

  // Before each check of the condition, it dispatches every pending event on the default main
  // context without blocking. This lets D-Bus replies and signals handled on this thread make
  // progress while `wait_until` polls.
  bool pump_until(const std::function<bool()>& condition) {
    return wait_until([&] {
      // A non-blocking iteration returns TRUE while it dispatched something, so the loop stops
      // once nothing is pending.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return condition();
    });
  }

  // A D-Bus call to the tray from another connection; the loop runs while it waits.
  GVariant* call(const std::string& path, const std::string& interface, const std::string& method, GVariant* params,
                 std::string* error_text = nullptr) {
    // Sinks a floating `params` so the variant stays alive until the call has used it. The
    // matching unref comes after the worker finishes.
    g_variant_ref_sink(params);
    // The blocking call runs on its own thread. This keeps the test thread free to iterate the
    // main loop, which the tray needs in order to answer. The reference captures stay valid
    // because `pending.get()` runs before this method returns.
    auto pending = std::async(std::launch::async, [&]() -> std::pair<GVariant*, std::string> {
      GError* error = nullptr;
      gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
      // A private, non-shared connection makes the caller a separate sender from the tray's own
      // connection, and closing it touches no other connection.
      GDBusConnection* bus =
          g_dbus_connection_new_for_address_sync(address,
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, nullptr);
      g_free(address);
      GVariant* reply =
          g_dbus_connection_call_sync(bus, tray_->bus_name().c_str(), path.c_str(), interface.c_str(), method.c_str(),
                                      params, nullptr, G_DBUS_CALL_FLAGS_NONE, 20000, nullptr, &error);
      // The message is copied before `g_clear_error` frees the error.
      std::string text = error ? error->message : "";
      g_clear_error(&error);
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
      g_object_unref(bus);
      return {reply, text};
    });
    // `wait_for` with a zero timeout only polls, so readiness is checked between main-loop drains.
    EXPECT_TRUE(pump_until([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto [reply, text] = pending.get();
    g_variant_unref(params);
    // Becomes an empty string when the call succeeded.
    if (error_text) *error_text = text;
    // The caller owns the reply, which is nullptr when the call failed.
    return reply;
  }

  // Calls `Properties.Get` on the item interface and unwraps the `(v)` reply. It returns the inner
  // value, owned by the caller, or nullptr when the call failed.
  GVariant* item_property(const std::string& name) {
    GVariant* reply = call(kTrayItemPath, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }

  // Returns a copy, so a test can inspect it without holding the lock while more events arrive.
  std::vector<std::string> menu_events() {
    std::lock_guard lock(mutex_);
    return menu_events_;
  }
  std::vector<IconReport> icon_events() {
    std::lock_guard lock(mutex_);
    return icon_events_;
  }

  // Declared first, so it is constructed before and destroyed after the app handle and the tray.
  testing::TestEnvironment env_;
  std::shared_ptr<testing::FakeAppHandle> app_ = testing::FakeAppHandle::create();
  // Filled in by the subclass `SetUp`.
  std::shared_ptr<SystemTrayIcon> tray_;
  std::mutex mutex_;
  std::vector<std::string> menu_events_;
  std::vector<IconReport> icon_events_;
};

class StatusNotifierTrayTest : public TrayTest {
 protected:
  void SetUp() override {
    // Waits until the watcher is ready, so the tray finds it when the tray is created.
    ASSERT_TRUE(wait_until([&] { return watcher_.ready(); }));
    auto made = make_tray_icon(*app_, config());
    ASSERT_TRUE(made.ok()) << made.error();
    tray_ = *made;
  }
  testing::WatcherStandIn watcher_;
};

TEST_F(StatusNotifierTrayTest, RegistersWithTheWatcherUnderItsBusName) {
  EXPECT_EQ(tray_->backend(), TrayBackend::status_notifier);
  EXPECT_EQ(tray_->id(), "tray");
  EXPECT_EQ(&tray_->app(), app_.get());
  // Registration arrives asynchronously, so the test waits for it before comparing the single
  // entry with the tray's bus name.
  ASSERT_TRUE(wait_until([&] { return !watcher_.registered_items().empty(); }));
  EXPECT_EQ(watcher_.registered_items(), std::vector<std::string>{tray_->bus_name()});
}

TEST_F(StatusNotifierTrayTest, MenuLayoutHoldsTheThreeItemsInOrder) {
  GVariant* reply = call(kTrayMenuPath, "com.canonical.dbusmenu", "GetLayout",
                         g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(reply, nullptr);
  guint32 revision = 0;
  GVariant* layout = nullptr;
  // The reply is a revision followed by the root node as id, properties and children.
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  // Child 2 of the root node is its `av` array of children.
  GVariant* children = g_variant_get_child_value(layout, 2);
  ASSERT_EQ(g_variant_n_children(children), 3u);
  const std::vector<std::string> labels{"Show Tavu", "Mute/Unmute", "Quit"};
  for (std::size_t i = 0; i < 3; ++i) {
    // Each child is wrapped in a variant, which is unwrapped before reading its fields.
    GVariant* child = g_variant_get_variant(g_variant_get_child_value(children, i));
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(child, "(i@a{sv}av)", &id, &props, nullptr);
    const gchar* label = nullptr;
    gboolean enabled = FALSE;
    EXPECT_TRUE(g_variant_lookup(props, "label", "&s", &label));
    EXPECT_TRUE(g_variant_lookup(props, "enabled", "b", &enabled));
    EXPECT_EQ(label, labels[i]);
    EXPECT_TRUE(enabled);
    // Ids start at 1 and follow the configuration order.
    EXPECT_EQ(id, static_cast<gint32>(i + 1));
  }
}

TEST_F(StatusNotifierTrayTest, ClickedMenuItemsReachTheMenuHandler) {
  // Ids 2, 3 and 1 map to toggle_mute, quit and show. Sending them out of menu order shows that
  // the handler sees clicks in the order they were sent.
  for (gint32 id : {2, 3, 1}) {
    GVariant* reply = call(kTrayMenuPath, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  }
  // Other events (hovered, opened) choose nothing.
  g_variant_unref(call(kTrayMenuPath, "com.canonical.dbusmenu", "Event",
                       g_variant_new("(isvu)", 1, "hovered", g_variant_new_int32(0), 0u)));
  EXPECT_EQ(menu_events(), (std::vector<std::string>{"toggle_mute", "quit", "show"}));
}

// Id 9 does not exist in the three-item menu. The call must fail with a message naming the id, and
// no handler may run.
TEST_F(StatusNotifierTrayTest, UnknownMenuItemIsAnError) {
  std::string error;
  GVariant* reply = call(kTrayMenuPath, "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", 9, "clicked", g_variant_new_int32(0), 0u), &error);
  EXPECT_EQ(reply, nullptr);
  EXPECT_NE(error.find("no menu item 9"), std::string::npos) << error;
  EXPECT_TRUE(menu_events().empty());
}

// Each host method must yield a down click followed by an up click: Activate maps to left,
// SecondaryActivate to middle and ContextMenu to right. The test does not check the coordinates.
TEST_F(StatusNotifierTrayTest, HostClicksAreReportedAsIconClicks) {
  struct Case {
    const char* method;
    MouseButton button;
  };
  for (const Case& c : {Case{"Activate", MouseButton::left}, Case{"SecondaryActivate", MouseButton::middle},
                        Case{"ContextMenu", MouseButton::right}}) {
    g_variant_unref(call(kTrayItemPath, "org.kde.StatusNotifierItem", c.method, g_variant_new("(ii)", 10, 20)));
    auto events = icon_events();
    // The events are checked right after the reply with no further waiting, so both must already
    // be recorded when the call returns.
    ASSERT_EQ(events.size(), 2u) << c.method;
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(events[i].kind, TrayIconEvent::Kind::click);
      EXPECT_EQ(events[i].button, c.button) << c.method;
      EXPECT_EQ(events[i].tray_id, "tray");
    }
    EXPECT_EQ(events[0].state, MouseButtonState::down);
    EXPECT_EQ(events[1].state, MouseButtonState::up);
    // The events are cleared under the lock so the next case sees only its own pair.
    std::lock_guard lock(mutex_);
    icon_events_.clear();
  }
}

TEST_F(StatusNotifierTrayTest, ItemPropertiesDescribeAnActiveItemWithItsMenu) {
  GVariant* is_menu = item_property("ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu)) << "the menu does not open on a left click";
  GVariant* menu = item_property("Menu");
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(g_variant_get_string(menu, nullptr), kTrayMenuPath);
  GVariant* status = item_property("Status");
  ASSERT_NE(status, nullptr);
  EXPECT_STREQ(g_variant_get_string(status, nullptr), "Active");
  GVariant* title = item_property("Title");
  ASSERT_NE(title, nullptr);
  // The configuration sets no title, so the property is empty.
  EXPECT_STREQ(g_variant_get_string(title, nullptr), "");
}

// Reads the width, height and bytes of the first entry in an `a(iiay)` pixmap list. Each element
// of the byte array has size 1.
std::vector<uint8_t> pixmap_bytes(GVariant* pixmaps, int* width, int* height) {
  GVariant* first = g_variant_get_child_value(pixmaps, 0);
  GVariant* data = nullptr;
  g_variant_get(first, "(ii@ay)", width, height, &data);
  gsize size = 0;
  const auto* bytes = static_cast<const uint8_t*>(g_variant_get_fixed_array(data, &size, 1));
  return {bytes, bytes + size};
}

TEST_F(StatusNotifierTrayTest, IconIsSentAsArgbInNetworkOrder) {
  GVariant* pixmaps = item_property("IconPixmap");
  ASSERT_NE(pixmaps, nullptr);
  int width = 0, height = 0;
  auto bytes = pixmap_bytes(pixmaps, &width, &height);
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
  // Each RGBA pixel becomes ARGB with the bytes in network order. Red 255,0,0,255 becomes
  // 255,255,0,0, and the white pixel with alpha 128 becomes 128,255,255,255.
  EXPECT_EQ(bytes, (std::vector<uint8_t>{255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 128, 255, 255, 255}));
}

TEST_F(StatusNotifierTrayTest, LargeIconsAreFittedIntoSixtyFourPixels) {
  // Every byte is 200, so 290 × 543 × 4 bytes form a valid RGBA image.
  Image tall{290, 543, std::vector<uint8_t>(290 * 543 * 4, 200)};
  ASSERT_TRUE(tray_->set_icon(tall).ok());
  int width = 0, height = 0;
  pixmap_bytes(item_property("IconPixmap"), &width, &height);
  // The longer side is scaled to 64, so 543 becomes 64 and 290 becomes 290 × 64 / 543 ≈ 34.18,
  // giving a width of 34.
  EXPECT_EQ(height, 64);
  EXPECT_EQ(width, 34);
}

TEST_F(StatusNotifierTrayTest, SetIconFromAnotherThreadAnnouncesTheNewIcon) {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  GDBusConnection* listener =
      g_dbus_connection_new_for_address_sync(address,
                                             GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                  G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                             nullptr, nullptr, nullptr);
  g_free(address);
  std::atomic<int> new_icons{0};
  // The listener's callback is dispatched on this thread's default main context, so the signal is
  // only counted while `pump_until` runs.
  g_dbus_connection_signal_subscribe(
      listener, nullptr, "org.kde.StatusNotifierItem", "NewIcon", kTrayItemPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer counter) {
        ++*static_cast<std::atomic<int>*>(counter);
      },
      &new_icons, nullptr);
  // The subscription is in place once a round trip to the bus has been made.
  g_variant_unref(g_dbus_connection_call_sync(listener, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                              -1, nullptr, nullptr));

  Image green{1, 1, {0, 255, 0, 255}};
  // Starts as an error, so a worker that never assigns it fails the assertion.
  Status status = make_error("not run");
  std::thread([&] { status = tray_->set_icon(green); }).join();
  ASSERT_TRUE(status.ok()) << status.error();
  // Expects exactly one `NewIcon` signal for the one change.
  EXPECT_TRUE(pump_until([&] { return new_icons.load() == 1; }));
  int width = 0, height = 0;
  // The 1×1 green RGBA pixel 0,255,0,255 is read back as ARGB 255,0,255,0.
  EXPECT_EQ(pixmap_bytes(item_property("IconPixmap"), &width, &height), (std::vector<uint8_t>{255, 0, 255, 0}));
  g_dbus_connection_close_sync(listener, nullptr, nullptr);
  g_object_unref(listener);
}

TEST_F(StatusNotifierTrayTest, AnImageOfTheWrongSizeIsRefused) {
  // A 4×4 RGBA image needs 64 bytes, but only 10 are given.
  Image broken{4, 4, std::vector<uint8_t>(10)};
  auto status = tray_->set_icon(broken);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the tray icon image is not a valid RGBA image");
}

class XEmbedTrayTest : public TrayTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    auto made = make_tray_icon(*app_, config());
    ASSERT_TRUE(made.ok()) << made.error();
    tray_ = *made;
  }
};

// Searches depth-first for a menu item whose label matches and stops at the first one found. The
// children list is freed, while the widgets in it belong to GTK.
GtkWidget* find_menu_item(GtkWidget* widget, const std::string& label) {
  if (GTK_IS_MENU_ITEM(widget)) {
    const gchar* text = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
    if (text && label == text) return widget;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c && !found; c = c->next) found = find_menu_item(GTK_WIDGET(c->data), label);
  g_list_free(children);
  return found;
}

// Searches every toplevel window, since the test holds no direct handle on the menu widgets.
GtkWidget* find_menu_item(const std::string& label) {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* t = toplevels; t && !found; t = t->next) found = find_menu_item(GTK_WIDGET(t->data), label);
  g_list_free(toplevels);
  return found;
}

TEST_F(XEmbedTrayTest, WithoutAWatcherTheStatusIconHoldsTheMenu) {
  EXPECT_EQ(tray_->backend(), TrayBackend::xembed);
  // This backend has no bus name.
  EXPECT_EQ(tray_->bus_name(), "");
  // The items are activated in a different order than the menu lists them. The recorded ids must
  // follow the activation order.
  for (const char* label : {"Mute/Unmute", "Quit", "Show Tavu"}) {
    GtkWidget* item = find_menu_item(label);
    ASSERT_NE(item, nullptr) << label;
    gtk_menu_item_activate(GTK_MENU_ITEM(item));
  }
  EXPECT_EQ(menu_events(), (std::vector<std::string>{"toggle_mute", "quit", "show"}));
}

TEST_F(XEmbedTrayTest, SetIconFromAnotherThreadDoesNotWaitForTheLoop) {
  Status status = make_error("not run");
  // The worker is joined before the loop is iterated, so the call must finish without the main
  // loop running.
  std::thread([&] { status = tray_->set_icon(Image{1, 1, {0, 0, 0, 255}}); }).join();
  EXPECT_TRUE(status.ok());
  // Drains the main loop once, so anything the call queued runs before teardown.
  pump_until([] { return true; });
}

}  // namespace
}  // namespace tavu::framework

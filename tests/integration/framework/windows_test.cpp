// The configured windows on a real X server with a window manager and a compositor.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "app_harness.h"
#include "x_window_id.h"

namespace tavu::testing {
namespace {

using framework::AppHandle;
using framework::PhysicalPosition;
using framework::WindowEvent;
using framework::gtk::AppBuilder;

// A snapshot of one window's GTK state. The defaults describe a missing window: `exists` is false,
// and `resizable` starts true so a missing window never passes a not-resizable check.
struct WindowFacts {
  bool exists = false;
  bool visible = false;
  bool decorated = false;
  bool resizable = true;
  bool skip_taskbar = false;
  bool rgba_visual = false;
  bool above = false;
  int view_width = 0;
  int view_height = 0;
  std::string title;
};

// All fields are read in one call on the loop, so they describe the same moment; a missing or
// closed window returns the defaults.
WindowFacts facts_of(AppHandle& app, const std::string& label) {
  return on_loop<WindowFacts>(app, [&] {
    WindowFacts f;
    auto* w = gtk_window_of(app, label);
    if (!w || w->closed()) return f;
    GtkWindow* window = w->gtk_window();
    f.exists = true;
    f.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    f.decorated = gtk_window_get_decorated(window);
    f.resizable = gtk_window_get_resizable(window);
    f.skip_taskbar = gtk_window_get_skip_taskbar_hint(window);
    // A visual depth of 32 bits is taken as a visual with an alpha channel.
    f.rgba_visual = gdk_visual_get_depth(gtk_widget_get_visual(GTK_WIDGET(window))) == 32;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    // The GdkWindow exists only once the widget is realized; until then `above` stays false.
    f.above = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ABOVE);
    // These are the allocated sizes of the web view rather than the window, so a frame doesn't
    // count; they read 0 before the first allocation.
    f.view_width = gtk_widget_get_allocated_width(GTK_WIDGET(w->view()));
    f.view_height = gtk_widget_get_allocated_height(GTK_WIDGET(w->view()));
    f.title = gtk_window_get_title(window);
    return f;
  });
}

TEST(Windows, BothAreCreatedWithTheirSettings) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    // Labels are matched exactly, so the capitalized labels find no window.
    EXPECT_EQ(app.get_window("Overlay"), nullptr);
    EXPECT_EQ(app.get_window("Main"), nullptr);
    // Waiting until the view is 800 wide ensures layout is done before the remaining facts are
    // read.
    ASSERT_TRUE(wait_until([&] { return facts_of(app, "main").view_width == 800; }));

    const WindowFacts main = facts_of(app, "main");
    EXPECT_TRUE(main.visible);
    EXPECT_TRUE(main.decorated);
    EXPECT_FALSE(main.resizable);
    EXPECT_FALSE(main.skip_taskbar);
    EXPECT_FALSE(main.above);
    EXPECT_EQ(main.view_height, 600);
    EXPECT_EQ(main.title, "Tavu");

    const WindowFacts overlay = facts_of(app, "overlay");
    EXPECT_TRUE(overlay.exists);
    EXPECT_FALSE(overlay.visible);
    EXPECT_FALSE(overlay.decorated);
    EXPECT_FALSE(overlay.resizable);
    EXPECT_TRUE(overlay.skip_taskbar);
    EXPECT_TRUE(overlay.rgba_visual);
    EXPECT_EQ(overlay.title, "Overlay");

    // The overlay starts hidden. After show, the keep-above state and its 80 by 80 view arrive
    // asynchronously, so they are polled together.
    ASSERT_TRUE(app.get_window("overlay")->show());
    ASSERT_TRUE(wait_until([&] {
      const auto f = facts_of(app, "overlay");
      return f.visible && f.above && f.view_width == 80 && f.view_height == 80;
    }));
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Windows, SetupRunsOnTheLoopWithBothWindowsPresent) {
  AppBuilder builder;
  std::atomic<bool> checked{false};
  auto result = builder
                    .setup([&](AppHandle& app) {
                      // setup runs on the loop once both windows exist. Calling exit(3) inside it
                      // ends the run with code 3 even though run is called directly here.
                      EXPECT_TRUE(app.on_event_loop());
                      EXPECT_NE(app.get_window("main"), nullptr);
                      EXPECT_NE(app.get_window("overlay"), nullptr);
                      checked = true;
                      app.exit(3);
                      return Status{};
                    })
                    .run(config::build_context());
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 3);
  EXPECT_TRUE(checked);
}

TEST(Windows, AFailingSetupStepIsTheRunsError) {
  AppBuilder builder;
  // An error returned from setup ends the run with that error instead of an exit code.
  auto result = builder.setup([](AppHandle&) -> Status { return make_error("no tray"); }).run(config::build_context());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "no tray");
}

// Counts map and unmap of a window, so a test can tell that a change did not re-map it.
struct MapCounter {
  // The counters are written by signal handlers on the loop and read from the test thread, hence
  // atomic.
  std::atomic<int> maps{0};
  std::atomic<int> unmaps{0};
  // The handlers are static to fit GTK's C callback signature, with the counter passed as user
  // data. Returning FALSE lets the event reach other handlers too.
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self) {
    ++static_cast<MapCounter*>(self)->maps;
    return FALSE;
  }
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self) {
    ++static_cast<MapCounter*>(self)->unmaps;
    return FALSE;
  }
};

// std::system returns the shell's exit status, and the tests require 0 from xdotool.
int run_command(const std::string& command) { return std::system(command.c_str()); }

TEST(Windows, ClickThroughSwitchesOnAndOffWithoutRemapping) {
  AppBuilder builder;
  MapCounter counter;
  auto result = run_app(builder, [&](AppHandle& app) {
    auto overlay = app.get_window("overlay");
    ASSERT_TRUE(wait_for_page(app, "overlay"));
    // The page records each mousedown as "x,y" in client coordinates.
    eval(app, "overlay",
         "window.clicks = []; document.addEventListener('mousedown', e => { window.clicks.push(e.clientX + ','"
         " + e.clientY); }); return null;");
    ASSERT_TRUE(overlay->set_position({400, 300}));
    ASSERT_TRUE(overlay->show());
    // The test also waits for keep-above, so the clicks land on the overlay and not on a window
    // stacked over it.
    ASSERT_TRUE(wait_until([&] {
      auto p = overlay->outer_position();
      return p && *p == PhysicalPosition{400, 300} && facts_of(app, "overlay").above;
    }));
    // Each click lands on its own point of the page, so the page tells which clicks reached it.
    const auto click_overlay_at = [&](int x, int y) {
      // The screen point is the outer position (400, 300) plus the offset. The overlay is
      // undecorated, so the offset is also the page point; for example (40, 40) is recorded as
      // "40,40".
      return run_command("xdotool mousemove " + std::to_string(400 + x) + " " + std::to_string(300 + y) + " click 1");
    };
    const auto clicks = [&] { return eval(app, "overlay", "return window.clicks.join(' ');"); };

    ASSERT_EQ(click_overlay_at(40, 40), 0);
    // eval answers in JSON, so the recorded text comes back quoted.
    ASSERT_TRUE(wait_until([&] { return clicks() == R"("40,40")"; })) << clicks();
    // The window's map notice came before the click it received; count from here on.
    app.run_on_event_loop([&] {
      GtkWidget* w = GTK_WIDGET(gtk_window_of(app, "overlay")->gtk_window());
      g_signal_connect(w, "map-event", G_CALLBACK(MapCounter::on_map), &counter);
      g_signal_connect(w, "unmap-event", G_CALLBACK(MapCounter::on_unmap), &counter);
    });

    // The X server routes a click when it happens, so each shape change is flushed to it first.
    const auto flushed = [&] { app.run_on_event_loop([] { gdk_display_sync(gdk_display_get_default()); }); };
    ASSERT_TRUE(overlay->set_ignore_cursor_events(true));
    flushed();
    // While cursor events are ignored, this click at (30, 30) must pass through the overlay and
    // never reach the page.
    ASSERT_EQ(click_overlay_at(30, 30), 0);
    ASSERT_TRUE(overlay->set_ignore_cursor_events(false));
    flushed();
    ASSERT_EQ(click_overlay_at(50, 50), 0);
    // Clicks arrive in order: once the last one is in, the ignored one would be there before it.
    ASSERT_TRUE(wait_until([&] { return clicks().find("50,50") != std::string::npos; })) << clicks();
    // Only the clicks before and after the ignored one arrive. With no map or unmap seen, the
    // switch happened without hiding and re-showing the window.
    EXPECT_EQ(clicks(), R"("40,40 50,50")");
    EXPECT_EQ(counter.maps.load(), 0);
    EXPECT_EQ(counter.unmaps.load(), 0);
    EXPECT_TRUE(facts_of(app, "overlay").visible);
    // The handlers are disconnected by their data while the counter is still alive, so a later map
    // or unmap, such as at shutdown, can't touch it.
    app.run_on_event_loop(
        [&] { g_signal_handlers_disconnect_by_data(gtk_window_of(app, "overlay")->gtk_window(), &counter); });
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Windows, PositionsAreInPhysicalPixelsOfTheOuterFrame) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    auto overlay = app.get_window("overlay");
    ASSERT_TRUE(overlay->set_position({0, 0}));
    ASSERT_TRUE(overlay->show());
    ASSERT_TRUE(wait_until([&] { return facts_of(app, "overlay").visible; }));
    // Each target is compared with outer_position, the frame's top-left in physical pixels, and
    // the last step returns to the origin.
    for (PhysicalPosition target : {PhysicalPosition{120, 80}, PhysicalPosition{700, 500}, PhysicalPosition{0, 0}}) {
      ASSERT_TRUE(overlay->set_position(target));
      EXPECT_TRUE(wait_until([&] {
        auto p = overlay->outer_position();
        return p && *p == target;
      })) << target.x
          << "," << target.y;
    }
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Windows, OperationsFromOtherThreadsAreQueuedAndOperationsOnAClosedWindowFail) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    auto overlay = app.get_window("overlay");
    ASSERT_TRUE(overlay->show());
    ASSERT_TRUE(wait_until([&] { return facts_of(app, "overlay").visible; }));
    ASSERT_TRUE(overlay->hide());
    ASSERT_TRUE(wait_until([&] { return !facts_of(app, "overlay").visible; }));
    EXPECT_TRUE(overlay->set_icon(app.default_window_icon()));
    // A 2 by 2 image needs 2*2*4 = 16 bytes, so with 3 bytes the call is expected to fail.
    EXPECT_FALSE(overlay->set_icon(framework::Image{2, 2, {1, 2, 3}}));
    EXPECT_TRUE(overlay->unminimize());
    EXPECT_TRUE(overlay->set_shadow(false));

    // Once the window is destroyed on the loop, get_window finds nothing, and the handle kept in
    // `overlay` reports failure instead of a position.
    app.run_on_event_loop([&] { gtk_window_of(app, "overlay")->destroy(); });
    EXPECT_EQ(app.get_window("overlay"), nullptr);
    EXPECT_FALSE(overlay->outer_position());
    // show is also tried from the loop itself, so failure on a closed window is checked on that
    // path as well as from another thread.
    app.run_on_event_loop([&] { EXPECT_FALSE(overlay->show()); });
  });
  ASSERT_TRUE(result) << result.error();
}

// The sizes of the icons the window manager is offered, as xprop reads _NET_WM_ICON.
std::vector<std::string> offered_icon_sizes(AppHandle& app, const std::string& label) {
  // The X window id is read on the loop; xprop then runs synchronously from this thread, with its
  // standard output captured.
  const auto xid = on_loop<unsigned long>(app, [&] { return x_window_id(gtk_window_of(app, label)->gtk_window()); });
  std::vector<std::string> sizes;
  const std::string command = "xprop -id " + std::to_string(xid) + " _NET_WM_ICON";
  gchar* output = nullptr;
  // If xprop can't be started, the list is empty, and the caller's comparison fails.
  if (!g_spawn_command_line_sync(command.c_str(), &output, nullptr, nullptr, nullptr)) return sizes;
  const std::string listing = output;
  g_free(output);
  // xprop prints each offered icon as "Icon (W x H)", and each match is turned into "WxH".
  const std::regex icon(R"(Icon \((\d+) x (\d+)\))");
  for (auto it = std::sregex_iterator(listing.begin(), listing.end(), icon); it != std::sregex_iterator(); ++it)
    sizes.push_back((*it)[1].str() + "x" + (*it)[2].str());
  return sizes;
}

TEST(Windows, AnIconIsOfferedAtTheUsualSizesItDoesNotExceed) {
  struct Case {
    uint32_t width, height;
    std::vector<std::string> offered;
  };
  // A 600 by 600 image is offered at all five usual sizes, and 300 by 150 keeps its aspect ratio,
  // e.g. 16x8. A 32 by 32 image stops at 32x32, and 8 by 8 is smaller than every usual size, so it
  // is offered only at its own size.
  const Case cases[] = {
      {600, 600, {"16x16", "32x32", "48x48", "64x64", "128x128"}},
      {300, 150, {"16x8", "32x16", "48x24", "64x32", "128x64"}},
      {32, 32, {"16x16", "32x32"}},
      {8, 8, {"8x8"}},
  };
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_until([&] { return facts_of(app, "main").visible; }));
    auto main = app.get_window("main");
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
      ASSERT_TRUE(
          main->set_icon(framework::Image{c.width, c.height, std::vector<uint8_t>(c.width * c.height * 4, 200)}));
      EXPECT_TRUE(wait_until([&] { return offered_icon_sizes(app, "main") == c.offered; }))
          << ::testing::PrintToString(offered_icon_sizes(app, "main"));
    }
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(Windows, TheWindowEventHandlerCanPreventAClose) {
  AppBuilder builder;
  std::mutex mutex;
  std::vector<std::string> reports;
  // The handler runs on the loop, while `reports` is read from the test thread, so both sides take
  // the mutex.
  builder.on_window_event([&](framework::Window& window, WindowEvent& event) {
    if (event.kind == WindowEvent::Kind::close_requested || event.kind == WindowEvent::Kind::destroyed) {
      std::lock_guard lock(mutex);
      reports.push_back(window.label() + (event.kind == WindowEvent::Kind::destroyed ? " destroyed" : " close"));
    }
    // For main the close is prevented and the window hidden instead, so it keeps its label. The
    // overlay closes normally, giving a close report followed by a destroyed one.
    if (event.kind == WindowEvent::Kind::close_requested && window.label() == "main") {
      event.prevent_close();
      (void)window.hide();
    }
  });
  auto result = run_app(builder, [&](AppHandle& app) {
    ASSERT_TRUE(wait_until([&] { return facts_of(app, "main").visible; }));
    // gtk_window_close asks to close the window, as a user would, so the request passes through
    // the window event handler.
    app.run_on_event_loop([&] { gtk_window_close(gtk_window_of(app, "main")->gtk_window()); });
    ASSERT_TRUE(wait_until([&] { return !facts_of(app, "main").visible; }));
    EXPECT_NE(app.get_window("main"), nullptr);

    app.run_on_event_loop([&] { gtk_window_close(gtk_window_of(app, "overlay")->gtk_window()); });
    ASSERT_TRUE(wait_until([&] { return app.get_window("overlay") == nullptr; }));
    std::lock_guard lock(mutex);
    // Main reports only its close request because it was never destroyed, while the overlay
    // reports both events in order.
    EXPECT_EQ(reports, (std::vector<std::string>{"main close", "overlay close", "overlay destroyed"}));
  });
  ASSERT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace tavu::testing

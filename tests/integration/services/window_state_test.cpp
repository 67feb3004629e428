// Window state saved from real GTK windows under Xvfb and openbox, and restored into new ones.
#include "framework/services/window_state.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "support/process.h"
#include "support/test_environment.h"
#include "support/test_home.h"

namespace tavu::framework {
namespace {

using testing::wait_until;

// Starts GTK in SetUp on the display the test environment provides. Windows made through
// `window()` are recorded and destroyed in TearDown, and `config_dir_` receives the state file.
class WindowStateTest : public ::testing::Test {
 protected:
  // gtk_init_check returns false instead of aborting when no display opens, so the test fails with
  // an assertion.
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
  void TearDown() override {
    for (auto* w : windows_) gtk_widget_destroy(GTK_WIDGET(w));
  }

  // The 320x240 default gives each window a known size before any resize. Passing false creates a
  // window the user cannot resize.
  GtkWindow* window(bool resizable = true) {
    auto* w = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_resizable(w, resizable);
    gtk_window_set_default_size(w, 320, 240);
    windows_.push_back(w);
    return w;
  }

  // Each poll first drains pending events without blocking (FALSE). Replies from the window
  // manager can then update position and size before the condition is checked.
  bool pump_until(const std::function<bool()>& condition) {
    return wait_until([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return condition();
    });
  }

  // Compares position and size as GTK reports them now; on a mismatch the failure carries the
  // actual values.
  static ::testing::AssertionResult placed(GtkWindow* w, int x, int y, int width, int height) {
    int cx = 0, cy = 0, cw = 0, ch = 0;
    gtk_window_get_position(w, &cx, &cy);
    gtk_window_get_size(w, &cw, &ch);
    if (cx == x && cy == y && cw == width && ch == height) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window is " << cw << "x" << ch << " at " << cx << "," << cy;
  }

  ::testing::AssertionResult comes_to(GtkWindow* w, int x, int y, int width, int height) {
    // If pump_until gives up, placed runs once more to build a failure message with the final
    // geometry.
    if (pump_until([&] { return bool(placed(w, x, y, width, height)); })) return ::testing::AssertionSuccess();
    return placed(w, x, y, width, height);
  }

  testing::TestEnvironment env_;
  testing::TempDir config_dir_;
  std::vector<GtkWindow*> windows_;
};

TEST_F(WindowStateTest, SizePositionAndDecorationsComeBackInANewWindow) {
  auto* main = window();
  gtk_widget_show(GTK_WIDGET(main));
  gtk_window_resize(main, 500, 400);
  gtk_window_move(main, 120, 90);
  // The window manager applies the move and resize asynchronously, so they must settle before the
  // state is saved.
  ASSERT_TRUE(comes_to(main, 120, 90, 500, 400));
  // The overlay is never shown, so its record is saved as not visible.
  auto* overlay = window();
  gtk_window_set_decorated(overlay, FALSE);
  ASSERT_TRUE(save_window_state(config_dir_.path(), {{"main", main}, {"overlay", overlay}}).ok());

  auto saved = load_window_states(config_dir_.path() / kWindowStateFile);
  ASSERT_TRUE(saved.ok());
  // Expects 500x400 at 120,90, not maximized, visible, decorated and not fullscreen, as set above.
  EXPECT_EQ(saved->at("main"), (WindowStateRecord{500, 400, 120, 90, false, true, true, false}));
  EXPECT_FALSE(saved->at("overlay").visible);
  EXPECT_FALSE(saved->at("overlay").decorated);

  auto* again = window();
  // restore shows the window itself when its record says visible, as the next check confirms.
  restore_window_state(config_dir_.path(), "main", again);
  EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(again))) << "a window saved visible is shown";
  EXPECT_TRUE(comes_to(again, 120, 90, 500, 400));
  auto* overlay_again = window();
  restore_window_state(config_dir_.path(), "overlay", overlay_again);
  EXPECT_FALSE(gtk_window_get_decorated(overlay_again));
  EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(overlay_again))) << "a window saved hidden is not shown";
}

TEST_F(WindowStateTest, AMaximizedWindowKeepsItsEarlierSizeAndComesBackMaximized) {
  auto* main = window();
  gtk_widget_show(GTK_WIDGET(main));
  gtk_window_resize(main, 400, 300);
  gtk_window_move(main, 50, 60);
  ASSERT_TRUE(comes_to(main, 50, 60, 400, 300));
  // Saved once while unmaximized and again after maximizing. The second record still holds 400x300
  // at 50,60, only with maximized set, so the size to return to survives.
  ASSERT_TRUE(save_window_state(config_dir_.path(), {{"main", main}}).ok());
  gtk_window_maximize(main);
  ASSERT_TRUE(pump_until([&] { return gtk_window_is_maximized(main); }));
  ASSERT_TRUE(save_window_state(config_dir_.path(), {{"main", main}}).ok());

  auto saved = load_window_states(config_dir_.path() / kWindowStateFile);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->at("main"), (WindowStateRecord{400, 300, 50, 60, true, true, true, false}));
  auto* again = window();
  restore_window_state(config_dir_.path(), "main", again);
  // Maximizing is also applied asynchronously, hence the pumping wait.
  EXPECT_TRUE(pump_until([&] { return gtk_window_is_maximized(again); }));
}

TEST_F(WindowStateTest, SavingOneWindowKeepsTheOthersEntries) {
  auto* main = window();
  auto* overlay = window(false);
  ASSERT_TRUE(save_window_state(config_dir_.path(), {{"main", main}, {"overlay", overlay}}).ok());
  // The second save names only main, yet two entries remain, so a save merges into the existing
  // file.
  ASSERT_TRUE(save_window_state(config_dir_.path(), {{"main", main}}).ok());
  auto saved = load_window_states(config_dir_.path() / kWindowStateFile);
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(saved->size(), 2u);
}

TEST_F(WindowStateTest, AWindowTheUserCannotResizeKeepsItsSize) {
  // A state file written by hand whose size is larger than the window will accept.
  testing::write_file(config_dir_.path() / kWindowStateFile,
                      R"({"main": {"width": 999, "height": 777, "x": 30, "y": 40, "maximized": false,
                          "visible": true, "decorated": true, "fullscreen": false}})");
  auto* fixed = window(false);
  // The window cannot be resized and requests 300x200. The restore takes the saved position 30,40
  // but keeps 300x200 instead of 999x777.
  gtk_widget_set_size_request(GTK_WIDGET(fixed), 300, 200);
  restore_window_state(config_dir_.path(), "main", fixed);
  EXPECT_TRUE(comes_to(fixed, 30, 40, 300, 200));
}

}  // namespace
}  // namespace tavu::framework

// The platform's framework services as the program registers them through the builder.
#include <gtest/gtest.h>

#include <fstream>

#include "app_harness.h"
#include "framework/services/autostart.h"
#include "support/test_home.h"

namespace tavu::testing {
namespace {

using framework::AppHandle;
using framework::gtk::AppBuilder;

// Every test in this file starts from a fresh builder with this same chain of service
// registrations.
AppBuilder with_platform_services() {
  AppBuilder builder;
  builder.launch_at_login().opener().window_state().dialogs().updater().restart();
  return builder;
}

// The message dialogs open now (event loop only).
std::vector<GtkWidget*> message_dialogs() {
  std::vector<GtkWidget*> found;
  // GTK hands over a new list of every toplevel. Only visible message dialogs are kept, and
  // g_list_free releases just the list, not the windows it points to.
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* l = toplevels; l; l = l->next) {
    if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
      found.push_back(GTK_WIDGET(l->data));
    }
  }
  g_list_free(toplevels);
  return found;
}

// Waits for one message dialog and answers it with `response`; returns its text.
std::string answer_dialog(AppHandle& app, GtkResponseType response) {
  std::string text;
  // The check runs on the loop because the GTK widgets belong to it, and wait_until retries until
  // a dialog appears. Its result is ignored, so on timeout `text` stays empty and the caller's
  // comparison fails.
  wait_until([&] {
    return on_loop<bool>(app, [&] {
      auto dialogs = message_dialogs();
      if (dialogs.empty()) return false;
      gchar* message = nullptr;
      // g_object_get copies the text property into a new string owned by the caller, hence the
      // g_free; a null text becomes "".
      g_object_get(dialogs.front(), "text", &message, nullptr);
      text = message ? message : "";
      g_free(message);
      // Sending the response lets the page's blocked alert or confirm return, so the script moves
      // on and the next call finds its next dialog.
      gtk_dialog_response(GTK_DIALOG(dialogs.front()), response);
      return true;
    });
  });
  return text;
}

TEST(PlatformServices, LaunchAtLoginFromMainOnly) {
  AppBuilder builder = with_platform_services();
  // Pages without scripts of their own, so only the test calls the service.
  auto result = run_app(
      builder,
      [&](AppHandle& app) {
        ASSERT_TRUE(wait_for_page(app, "main"));
        ASSERT_TRUE(wait_for_page(app, "overlay"));
        // Disabling first gives a known starting state whatever an earlier run left behind; the
        // entry file lives under XDG_CONFIG_HOME/autostart.
        EXPECT_EQ(page_invoke(app, "main", "plugin:autostart|disable"), "ok: null");
        EXPECT_EQ(page_invoke(app, "main", "plugin:autostart|is_enabled"), "ok: false");
        EXPECT_EQ(page_invoke(app, "main", "plugin:autostart|enable"), "ok: null");
        EXPECT_EQ(page_invoke(app, "main", "plugin:autostart|is_enabled"), "ok: true");
        // The entry starts the running executable by its real path, wherever it was installed.
        const auto entry =
            read_file(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "autostart" / "Tavu.desktop");
        // The expected line comes from the canonical path of the running executable. The
        // surrounding newlines make it match a whole line of the entry, not a fragment.
        const auto exec_line =
            "\nExec=" + framework::desktop_exec_argument(std::filesystem::canonical("/proc/self/exe")) + "\n";
        EXPECT_NE(entry.find(exec_line), std::string::npos) << entry;
        // The overlay page is refused by the access rules, so only main may use this service.
        EXPECT_EQ(page_invoke(app, "overlay", "plugin:autostart|is_enabled"),
                  R"(err: "Command plugin:autostart|is_enabled not allowed by ACL")");
        // The test ends with autostart off again.
        EXPECT_EQ(page_invoke(app, "main", "plugin:autostart|disable"), "ok: null");
      },
      quiet_context());
  ASSERT_TRUE(result) << result.error();
}

TEST(PlatformServices, AlertAndConfirmAreNativeMessageBoxes) {
  AppBuilder builder = with_platform_services();
  auto result = run_app(
      builder,
      [&](AppHandle& app) {
        ASSERT_TRUE(wait_for_page(app, "main"));
        std::string page_result;
        std::atomic<bool> finished{false};
        // The script blocks inside alert and confirm, so it is started without waiting. Its result
        // arrives through the callback, which sets `finished`, while this thread answers the
        // dialogs.
        framework::gtk::evaluate_in_window(app, "main",
                                           "alert('Saved'); return [confirm('Install now?'), confirm('Really?')];",
                                           [&](Result<std::string> r) {
                                             page_result = r ? *r : r.error();
                                             finished = true;
                                           });
        // The dialogs appear one at a time in script order. Accepting the first confirm and
        // rejecting the second gives the page the result [true,false].
        EXPECT_EQ(answer_dialog(app, GTK_RESPONSE_ACCEPT), "Saved");
        EXPECT_EQ(answer_dialog(app, GTK_RESPONSE_ACCEPT), "Install now?");
        EXPECT_EQ(answer_dialog(app, GTK_RESPONSE_REJECT), "Really?");
        ASSERT_TRUE(wait_until([&] { return finished.load(); }));
        EXPECT_EQ(page_result, "[true,false]");
      },
      quiet_context());
  ASSERT_TRUE(result) << result.error();
}

TEST(PlatformServices, WindowStatesAreSavedAtExitAndRestoredAtStart) {
  // The path is built on each call because it depends on XDG_CONFIG_HOME.
  const auto state_file = [] {
    return std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "com.dovane.tavu" / ".window-state.json";
  };
  {
    // The first run only moves and shows the overlay; the state file is expected to exist once
    // that run has exited.
    AppBuilder builder = with_platform_services();
    auto result = run_app(builder, [&](AppHandle& app) {
      auto overlay = app.get_window("overlay");
      ASSERT_TRUE(overlay->set_position({300, 200}));
      ASSERT_TRUE(overlay->show());
      ASSERT_TRUE(wait_until([&] {
        auto p = overlay->outer_position();
        return p && *p == framework::PhysicalPosition{300, 200};
      }));
    });
    ASSERT_TRUE(result) << result.error();
  }
  ASSERT_TRUE(std::filesystem::exists(state_file()));
  // The saved record is keyed by window label and holds position and visibility; both windows are
  // saved, not only the one that moved.
  const auto saved = nlohmann::json::parse(std::ifstream(state_file()));
  ASSERT_TRUE(saved.contains("main") && saved.contains("overlay")) << saved.dump();
  EXPECT_EQ(saved["overlay"]["x"], 300);
  EXPECT_EQ(saved["overlay"]["y"], 200);
  EXPECT_EQ(saved["overlay"]["visible"], true);

  // A fresh builder with the same config directory; the test makes no calls, so position and
  // visibility must come from the saved file alone.
  AppBuilder builder = with_platform_services();
  auto result = run_app(builder, [&](AppHandle& app) {
    auto overlay = app.get_window("overlay");
    EXPECT_TRUE(wait_until([&] {
      auto p = overlay->outer_position();
      // Visibility is read on the loop because it touches the GTK widget, and it is checked in the
      // same poll as the position.
      return p && *p == framework::PhysicalPosition{300, 200} && on_loop<bool>(app, [&] {
               return gtk_widget_get_visible(GTK_WIDGET(gtk_window_of(app, "overlay")->gtk_window()));
             });
    }));
  });
  ASSERT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace tavu::testing

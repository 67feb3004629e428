// The event loop: work from other threads, waiting for it, exit codes, managed state.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app_harness.h"

namespace tavu::testing {
namespace {

using framework::AppHandle;
using framework::gtk::AppBuilder;

// The hundred posted tasks record their index and whether each ran on the loop; the first check
// shows that the test thread itself starts off the loop.
TEST(EventLoop, PostedWorkRunsInOrderOnTheLoop) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    EXPECT_FALSE(app.on_event_loop());
    std::vector<int> order;
    std::atomic<bool> all_on_loop{true};
    for (int i = 0; i < 100; ++i) {
      app.post_to_event_loop([&, i] {
        // Once a single task runs off the loop this stays false, because every later task ANDs
        // into it.
        all_on_loop = all_on_loop && app.on_event_loop();
        order.push_back(i);
      });
    }
    // The test relies on this call waiting for its empty task, which is queued behind all hundred
    // posts; only then is `order` complete and safe to read here. Without it, the size check would
    // race the loop.
    app.run_on_event_loop([] {});  // behind the others
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
    EXPECT_TRUE(all_on_loop);

    // Waiting from within the loop does not wait on itself.
    bool inner = false;
    // The test expects a nested wait from a task already on the loop to run its work without
    // queueing behind itself. Queueing it would deadlock, since the outer task can't finish first;
    // `inner` is true on return.
    app.run_on_event_loop([&] { app.run_on_event_loop([&] { inner = true; }); });
    EXPECT_TRUE(inner);
  });
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 0);
}

TEST(EventLoop, ExitFromAnyThreadEndsTheRunWithItsCode) {
  AppBuilder builder;
  std::thread other;
  builder.setup([&](AppHandle& app) {
    // The exit comes from a separate thread, so the run can only end through a cross-thread exit,
    // and its code 42 becomes the run's result.
    other = std::thread([&app] { app.exit(42); });
    return Status{};
  });
  auto result = builder.run(config::build_context());
  // The thread holds a reference to `app`, so it is joined only after run returns. A std::thread
  // still joinable when destroyed calls std::terminate.
  other.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, 42);
}

TEST(EventLoop, WaitingForTheLoopAfterItEndedReturns) {
  AppBuilder builder;
  std::shared_ptr<AppHandle> kept;
  builder.setup([&](AppHandle& app) {
    // The owning pointer keeps the handle usable after run has returned.
    kept = app.shared();
    app.exit(0);
    return Status{};
  });
  auto result = builder.run(config::build_context());
  ASSERT_TRUE(result);
  bool ran = false;
  // The loop has already ended, so the task is never run, and the call has to return rather than
  // wait forever.
  kept->run_on_event_loop([&] { ran = true; });  // must not hang
  EXPECT_FALSE(ran);
}

TEST(EventLoop, ManagedStateAndInformation) {
  AppBuilder builder;
  auto result = run_app(builder, [&](AppHandle& app) {
    struct Thing {
      int value;
    };
    // No Thing is managed yet. manage accepts the first value of a type and refuses a second, so
    // state still yields 7.
    EXPECT_EQ(app.try_state<Thing>(), nullptr);
    EXPECT_TRUE(app.manage(std::make_shared<Thing>(Thing{7})));
    EXPECT_FALSE(app.manage(std::make_shared<Thing>(Thing{8})));
    EXPECT_EQ(app.state<Thing>("Thing").value, 7);
    EXPECT_EQ(app.info().name, "Tavu");
    EXPECT_EQ(app.info().version, "0.1.0");
    ASSERT_TRUE(app.app_config_dir());
    EXPECT_EQ(app.app_config_dir()->filename(), "com.dovane.tavu");
    EXPECT_EQ(app.app_config_dir()->parent_path(), std::filesystem::path(std::getenv("XDG_CONFIG_HOME")));
    EXPECT_EQ(app.default_window_icon().rgba.size(), 4096u);
  });
  ASSERT_TRUE(result) << result.error();
}

TEST(EventLoop, TrayAndShortcutsWithoutBackendsReportErrors) {
  AppBuilder builder;
  // An empty tray backend makes build_tray fail and leaves no tray under the id; parsing a
  // shortcut is expected to fail as well.
  builder.tray_backend({});
  auto result = run_app(builder, [&](AppHandle& app) {
    EXPECT_FALSE(app.build_tray(framework::TrayConfig{}));
    EXPECT_EQ(app.tray_by_id("tray"), nullptr);
    EXPECT_FALSE(app.global_shortcuts().parse("Ctrl+M"));
  });
  ASSERT_TRUE(result) << result.error();
}

}  // namespace
}  // namespace tavu::testing

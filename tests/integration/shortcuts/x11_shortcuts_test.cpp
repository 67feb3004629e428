// The X11 global-shortcut service under a private Xvfb, driven with xdotool.
#include "framework/shortcuts/x11_shortcuts.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_app_handle.h"
#include "support/process.h"
#include "support/test_environment.h"

// Xlib last: its macros clash with names of the headers above.
#include <X11/Xlib.h>
#undef Status
#undef None
#undef Bool

namespace tavu::framework {
namespace {

using testing::FakeAppHandle;
using testing::wait_until;
using testing::xdotool;

struct Report {
  std::string shortcut;
  ShortcutState state;
  bool on_test_thread;
};

class X11ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made =
        make_x11_shortcuts(*app_, [this](AppHandle&, const Shortcut& s, ShortcutState state) { on_report(s, state); });
    ASSERT_TRUE(made.ok()) << made.error();
    shortcuts_ = std::move(*made);
  }

  void TearDown() override {
    // Let every release thread finish before the service goes.
    pump_until([&] { return true; });
    shortcuts_.reset();
  }

  virtual void on_report(const Shortcut& s, ShortcutState state) {
    std::lock_guard lock(mutex_);
    reports_.push_back({s.key, state, std::this_thread::get_id() == test_thread_});
  }

  Shortcut registered(const std::string& text) {
    auto parsed = shortcuts_->parse(text);
    EXPECT_TRUE(parsed.ok()) << parsed.error();
    auto status = shortcuts_->register_shortcut(*parsed);
    EXPECT_TRUE(status.ok()) << status.error();
    return *parsed;
  }

  // Runs the event loop until `condition` holds.
  bool pump_until(const std::function<bool()>& condition) {
    return wait_until([&] {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      return condition();
    });
  }

  std::vector<Report> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }
  std::size_t count(const std::string& key, ShortcutState state) {
    std::size_t n = 0;
    for (const auto& r : reports())
      if (r.shortcut == key && r.state == state) ++n;
    return n;
  }

  // Presses and releases F9 (registered) and waits for both reports: every report of earlier
  // key events has been delivered by then.
  void settle() {
    const auto before = count("F9", ShortcutState::released);
    xdotool({"key", "F9"});
    ASSERT_TRUE(pump_until([&] { return count("F9", ShortcutState::released) > before; }));
  }

  testing::TestEnvironment env_;
  std::shared_ptr<FakeAppHandle> app_ = FakeAppHandle::create();
  std::unique_ptr<GlobalShortcuts> shortcuts_;
  std::thread::id test_thread_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::vector<Report> reports_;
};

// Ctrl+Shift+M pressed and let go in one way or another: one pressed report on the event loop,
// then one released report from a thread of its own.
struct PressAndRelease {
  std::string name;
  std::vector<std::vector<std::string>> press;    // xdotool calls, up to the pressed report
  std::vector<std::vector<std::string>> release;  // then up to the released report
  std::vector<std::vector<std::string>> after;    // then before the last check
};

void PrintTo(const PressAndRelease& c, std::ostream* os) { *os << c.name; }

class X11PressReleaseTest : public X11ShortcutsTest, public ::testing::WithParamInterface<PressAndRelease> {};

TEST_P(X11PressReleaseTest, GivesOnePressedAndOneReleasedReport) {
  const PressAndRelease& c = GetParam();
  registered("Ctrl+Shift+M");
  registered("F9");
  for (const auto& args : c.press) xdotool(args);
  ASSERT_TRUE(pump_until([&] { return count("M", ShortcutState::pressed) == 1; }));
  for (const auto& args : c.release) xdotool(args);
  ASSERT_TRUE(pump_until([&] { return count("M", ShortcutState::released) == 1; }));
  for (const auto& args : c.after) xdotool(args);
  settle();

  auto all = reports();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].shortcut, "M");
  EXPECT_EQ(all[0].state, ShortcutState::pressed);
  EXPECT_TRUE(all[0].on_test_thread) << "a press is reported on the event loop";
  EXPECT_EQ(all[1].shortcut, "M");
  EXPECT_EQ(all[1].state, ShortcutState::released);
  EXPECT_FALSE(all[1].on_test_thread) << "a release is reported from a thread of its own";
}

INSTANTIATE_TEST_SUITE_P(
    X11Shortcuts, X11PressReleaseTest,
    ::testing::ValuesIn(std::vector<PressAndRelease>{
        // A held key repeats its press event; the report is not repeated.
        {"AHeldKeyRepeating",
         {{"keydown", "ctrl+shift+m"}},
         {{"keydown", "m"}, {"keyup", "m"}, {"keyup", "ctrl+shift"}},
         {}},
        {"TheModifiersLetGoFirst", {{"keydown", "ctrl+shift+m"}}, {{"keyup", "ctrl+shift"}, {"keyup", "m"}}, {}},
        {"NumLockAndCapsLockOn",
         {{"key", "Num_Lock", "Caps_Lock"}, {"key", "ctrl+shift+m"}},
         {},
         {{"key", "Num_Lock", "Caps_Lock"}}},
    }));

TEST_F(X11ShortcutsTest, OtherModifiersOrAnUnregisteredShortcutGiveNoReport) {
  auto m = registered("Ctrl+Shift+M");
  registered("F9");
  xdotool({"key", "ctrl+m"});
  xdotool({"key", "ctrl+shift+alt+m"});
  ASSERT_TRUE(shortcuts_->unregister_shortcut(m).ok());
  EXPECT_FALSE(shortcuts_->is_registered(m));
  xdotool({"key", "ctrl+shift+m"});
  settle();
  EXPECT_EQ(count("M", ShortcutState::pressed), 0u);
  EXPECT_EQ(count("M", ShortcutState::released), 0u);
}

// F9 goes down while Ctrl+Shift+M's key still holds the keyboard grab, and comes up only after
// that grab has ended: its key release goes to the focused window, not to the service.
TEST_F(X11ShortcutsTest, AKeyLetGoAfterTheShortcutThatHeldTheKeyboardIsReleasedToo) {
  registered("Ctrl+Shift+M");
  registered("F9");
  xdotool({"keydown", "ctrl+shift+m"});
  ASSERT_TRUE(pump_until([&] { return count("M", ShortcutState::pressed) == 1; }));
  xdotool({"keyup", "ctrl+shift"});
  xdotool({"keydown", "F9"});
  ASSERT_TRUE(pump_until([&] { return count("F9", ShortcutState::pressed) == 1; }));
  xdotool({"keyup", "m"});
  ASSERT_TRUE(pump_until([&] { return count("M", ShortcutState::released) == 1; }));
  xdotool({"keyup", "F9"});
  ASSERT_TRUE(pump_until([&] { return count("F9", ShortcutState::released) == 1; }));
  settle();

  std::vector<std::string> order;
  for (const auto& r : reports()) order.push_back(r.shortcut + (r.state == ShortcutState::pressed ? " down" : " up"));
  EXPECT_EQ(order, (std::vector<std::string>{"M down", "F9 down", "M up", "F9 up", "F9 down", "F9 up"}));
}

TEST_F(X11ShortcutsTest, AShortcutHeldByAnotherProgramIsARegistrationError) {
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const KeyCode m = XKeysymToKeycode(other, XStringToKeysym("m"));
  XGrabKey(other, m, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  auto shortcut = shortcuts_->parse("Ctrl+Shift+M");
  ASSERT_TRUE(shortcut.ok());
  auto status = shortcuts_->register_shortcut(*shortcut);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "the shortcut Ctrl+Shift+M is already taken by another application");
  EXPECT_FALSE(shortcuts_->is_registered(*shortcut));

  // Once the other program lets go, the same shortcut registers.
  XCloseDisplay(other);
  EXPECT_TRUE(shortcuts_->register_shortcut(*shortcut).ok());
}

TEST_F(X11ShortcutsTest, RegistrationFaultsAreClearTexts) {
  auto m = registered("Ctrl+Shift+M");
  auto again = shortcuts_->register_shortcut(m);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "the shortcut Ctrl+Shift+M is already registered");
  auto f9 = shortcuts_->parse("F9");
  ASSERT_TRUE(f9.ok());
  auto missing = shortcuts_->unregister_shortcut(*f9);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "the shortcut F9 is not registered");
}

// A release report whose handler waits for a lock that the event loop holds while it
// unregisters and registers (what set_hotkey does): neither may wait for the other.
class ShortcutLockOrderTest : public X11ShortcutsTest {
 protected:
  void on_report(const Shortcut& s, ShortcutState state) override {
    if (state == ShortcutState::released && s.key == "M") {
      in_release_handler_ = true;
      std::lock_guard hotkey(hotkey_lock_);
    }
    X11ShortcutsTest::on_report(s, state);
  }
  std::mutex hotkey_lock_;
  std::atomic<bool> in_release_handler_{false};
};

TEST_F(ShortcutLockOrderTest, RegisteringWhileAReleaseHandlerWaitsDoesNotDeadlock) {
  auto m = registered("Ctrl+Shift+M");
  registered("F9");
  xdotool({"keydown", "ctrl+shift+m"});
  ASSERT_TRUE(pump_until([&] { return count("M", ShortcutState::pressed) == 1; }));
  std::unique_lock hotkey(hotkey_lock_);
  xdotool({"keyup", "m", "ctrl+shift"});
  ASSERT_TRUE(wait_until([&] { return in_release_handler_.load(); }));

  auto changed = std::async(std::launch::async, [&] {
    return shortcuts_->unregister_shortcut(m).ok() && shortcuts_->register_shortcut(m).ok();
  });
  const bool finished = changed.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  hotkey.unlock();
  ASSERT_TRUE(finished) << "unregister/register waited for the running release report";
  EXPECT_TRUE(changed.get());
  ASSERT_TRUE(pump_until([&] { return count("M", ShortcutState::released) == 1; }));
}

// A release report whose handler waits for the event loop while a press of another shortcut
// arrives there: the loop must not wait for the release report.
class ShortcutLoopWaitTest : public X11ShortcutsTest {
 protected:
  void on_report(const Shortcut& s, ShortcutState state) override {
    X11ShortcutsTest::on_report(s, state);
    if (state != ShortcutState::released || s.key != "M") return;
    in_release_handler_ = true;
    wait_until([&] { return other_key_down_.load(); });
    std::promise<void> ran;
    auto done = ran.get_future();
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          static_cast<std::promise<void>*>(p)->set_value();
          return G_SOURCE_REMOVE;
        },
        &ran);
    done.wait();
  }
  std::atomic<bool> in_release_handler_{false};
  std::atomic<bool> other_key_down_{false};
};

TEST_F(ShortcutLoopWaitTest, APressDuringAReleaseThatWaitsForTheLoopIsDeliveredAfterIt) {
  registered("Ctrl+Shift+M");
  registered("F9");
  xdotool({"keydown", "ctrl+shift+m"});
  ASSERT_TRUE(pump_until([&] { return count("M", ShortcutState::pressed) == 1; }));
  xdotool({"keyup", "m", "ctrl+shift"});
  ASSERT_TRUE(wait_until([&] { return in_release_handler_.load(); }));
  xdotool({"keydown", "F9"});
  other_key_down_ = true;
  ASSERT_TRUE(pump_until([&] { return count("F9", ShortcutState::pressed) == 1; }));
  xdotool({"keyup", "F9"});
  ASSERT_TRUE(pump_until([&] { return count("F9", ShortcutState::released) == 1; }));

  auto all = reports();
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[1].shortcut, "M");
  EXPECT_EQ(all[1].state, ShortcutState::released);
  EXPECT_EQ(all[2].shortcut, "F9");
  EXPECT_EQ(all[2].state, ShortcutState::pressed);
}

}  // namespace
}  // namespace tavu::framework

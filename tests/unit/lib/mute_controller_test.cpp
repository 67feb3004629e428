/*
 * Tests the mute controller: how the hotkey decides a mute change, how mute-all spreads it over
 * the other capture devices, and how failures are reported. It also checks the order in which a
 * change is followed by its notices to the window, the tray, the discord and deck clients and the
 * feedback sound. Each test drives the controller through the shell fixture and reads the outcome
 * from the shared call log and the fake backend's device state. Worker queues are drained before
 * checking work that is done off the calling thread.
 */
#include "lib/mute_controller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound/audio_output.h"
#include "integrations/stream_deck/deck_server_tasks.h"
#include "shell_fixture.h"
#include "support/deck_client_listener.h"
#include "support/process.h"
#include "support/pulse_server.h"
#include "support/sound_samples.h"
#include "support/test_home.h"

namespace tavu::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class MuteControllerTest : public ShellTest {};

// One row of the decision table; "any" columns are tried with both values.
struct DecisionRow {
  bool ptt;
  bool pressed;
  std::optional<bool> mute_all;  // none = any
  std::optional<bool> current;   // none = any
  std::optional<bool> applied;   // none = no change
};

TEST_F(MuteControllerTest, HotkeyFollowsTheDecisionTable) {
  // Rows 2 and 3 toggle on a press without push-to-talk. With push-to-talk a press unmutes and a
  // release mutes; without mute-all a device already in that state is left alone (rows 5 and 8),
  // while with mute-all the set happens whatever the current state (rows 6 and 9). Row 1 expands
  // to four runs, one per mute_all and current pair.
  const DecisionRow rows[] = {
      {false, false, {}, {}, {}},        {false, true, {}, true, false}, {false, true, {}, false, true},
      {true, true, false, true, false},  {true, true, false, false, {}}, {true, true, true, {}, false},
      {true, false, false, false, true}, {true, false, false, true, {}}, {true, false, true, {}, true},
  };
  int row_number = 0;
  for (const auto& row : rows) {
    ++row_number;
    for (bool mute_all : {false, true}) {
      if (row.mute_all && *row.mute_all != mute_all) continue;
      for (bool current : {false, true}) {
        if (row.current && *row.current != current) continue;
        SCOPED_TRACE("row " + std::to_string(row_number) + " mute_all=" + std::to_string(mute_all) +
                     " current=" + std::to_string(current));
        // A fresh harness for every combination, so no state, log entry or device setting carries
        // over between runs.
        AppStateHarness shared;
        auto& app = shared.app;
        auto& audio = shared.audio;
        // Both devices start in the same state; B is written only when mute-all is on, and always
        // after A.
        audio->add_device("A", current);
        audio->add_device("B", current);
        AppStateValues values;
        values.selected_device = "A";
        values.ptt_enabled = row.ptt;
        values.mute_all_enabled = mute_all;
        shared.register_app_state(values);

        handle_mute_hotkey(*app, row.pressed);

        std::vector<std::string> expected_sets;
        if (row.applied) {
          std::string value = *row.applied ? "true" : "false";
          expected_sets.push_back("audio set_mute A " + value);
          if (mute_all) expected_sets.push_back("audio set_mute B " + value);
        }
        EXPECT_EQ(app->log->matching("audio set_mute"), expected_sets);
        // Exactly one status event per applied change, and none when nothing changes.
        EXPECT_EQ(app->log->matching("emit mic-status-changed").size(), row.applied ? 1u : 0u);
        EXPECT_EQ(audio->muted("A"), row.applied.value_or(current));
      }
    }
  }
}

TEST_F(MuteControllerTest, ToggleModePressesAlternateAndReleasesChangeNothing) {
  audio->add_device("A", false);
  // Pairs of pressed and expected mute after the step: starting unmuted, a press mutes, a release
  // keeps it, a press unmutes and a release keeps it, so two presses give two events.
  const std::pair<bool, bool> steps[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (auto [pressed, muted_after] : steps) {
    handle_mute_hotkey(*app, pressed);
    EXPECT_EQ(audio->muted("A"), muted_after) << "after " << (pressed ? "press" : "release");
  }
  EXPECT_EQ(log_of("emit").size(), 2u);
}

TEST_F(MuteControllerTest, MuteAllChangesTheTargetWithNotificationsAndTheOthersInListOrder) {
  audio->add_device("A", false);
  audio->add_device("B", false);
  audio->add_device("C", false);
  // B is the default but A is selected, so A is the target and B is handled only as one of the
  // others.
  audio->set_default("B");
  select("A");
  set_mute_all(true);

  handle_mute_hotkey(*app, true);

  EXPECT_THAT(log_of("audio"), ElementsAre("audio set_mute A true", "audio set_mute B true", "audio set_mute C true"));
  EXPECT_EQ(log_of("emit").size(), 1u);
  auto entries = app->log->entries();
  auto position = [&](const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) - entries.begin();
  };
  // The status event for the target is sent before the remaining devices are set.
  EXPECT_LT(position("emit mic-status-changed null"), position("audio set_mute B true"));
  drain_worker_queues();
  // The discord update is seen only after the worker queues drain, and there is one for the whole
  // change.
  EXPECT_EQ(log_of("discord").size(), 1u);
}

TEST_F(MuteControllerTest, MuteAllSetsTheDefaultDeviceOnceWhenNoneIsSelected) {
  audio->add_device("A", true);
  audio->add_device("B", true);
  audio->add_device("C", true);
  audio->set_default("B");
  set_mute_all(true);

  // Nothing is selected, so the default, B, is the target: it is set first, then A and C in list
  // order, and B is not set again. All start muted, so the press unmutes.
  handle_mute_hotkey(*app, true);

  EXPECT_THAT(log_of("audio"),
              ElementsAre("audio set_mute B false", "audio set_mute A false", "audio set_mute C false"));
}

// Mute-all on A, the selected device, with one operation failing; every device starts unmuted.
struct MuteAllFailureCase {
  std::string name;
  std::vector<std::string> devices;
  std::function<void(FakeAudioBackend&)> fail;
  std::string expected_stderr;
  std::vector<std::string> expected_sets;
  std::vector<std::string> muted_after;
  std::size_t status_events;
};

// Gives gtest the case name to print for a failing parameter.
void PrintTo(const MuteAllFailureCase& c, std::ostream* os) { *os << c.name; }

class MuteAllFailureTest : public MuteControllerTest, public ::testing::WithParamInterface<MuteAllFailureCase> {};

TEST_P(MuteAllFailureTest, IsReportedAndTheOtherDevicesAreStillSet) {
  const MuteAllFailureCase& c = GetParam();
  for (const auto& id : c.devices) audio->add_device(id, false);
  c.fail(*audio);
  select("A");
  set_mute_all(true);

  ::testing::internal::CaptureStderr();
  handle_mute_hotkey(*app, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.expected_stderr);

  EXPECT_EQ(log_of("audio"), c.expected_sets);
  std::vector<std::string> muted;
  for (const auto& id : c.devices)
    if (audio->muted(id)) muted.push_back(id);
  EXPECT_EQ(muted, c.muted_after);
  EXPECT_EQ(log_of("emit").size(), c.status_events);
}

// A failing other device is printed to stderr while the rest are still set. A failing target
// prints nothing here; the others are still set and no status event is sent. A failed listing
// leaves only the target set.
INSTANTIATE_TEST_SUITE_P(
    MuteController, MuteAllFailureTest,
    ::testing::ValuesIn(std::vector<MuteAllFailureCase>{
        {"AFailingOtherDevice",
         {"A", "B", "C"},
         [](FakeAudioBackend& audio) { audio.fail_set_mute("B", "Device unplugged (0x88890004)"); },
         "Failed to set mute for B: Device unplugged (0x88890004)\n",
         {"audio set_mute A true", "audio set_mute B true", "audio set_mute C true"},
         {"A", "C"},
         1},
        {"AFailingTarget",
         {"A", "B"},
         [](FakeAudioBackend& audio) { audio.fail_set_mute("A", "Access denied (0x80070005)"); },
         "",
         {"audio set_mute A true", "audio set_mute B true"},
         {"B"},
         0},
        {"AFailedListingChangesTheTargetOnly",
         {"A", "B"},
         [](FakeAudioBackend& audio) { audio.fail_list("Failed to enumerate endpoints: boom (0x80004005)"); },
         "",
         {"audio set_mute A true"},
         {"A"},
         1},
    }));

TEST_F(MuteControllerTest, UnreadableTargetIsReportedAndNothingChanges) {
  audio->add_device("A", false);
  audio->fail_get_mute("A", "Element not found. (0x80070490)");
  select("A");
  set_mute_all(true);

  ::testing::internal::CaptureStderr();
  handle_mute_hotkey(*app, true);
  // When the target's state cannot be read nothing is set, not even the other devices under
  // mute-all.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to get mute state: Element not found. (0x80070490)\n");

  EXPECT_THAT(app->log->entries(), IsEmpty());
}

TEST_F(MuteControllerTest, NoSelectionAndNoDefaultDeviceDoesNothingSilently) {
  audio->add_device("A", false);
  // With no selection and no default there is no target, and that is not reported.
  audio->set_default(std::nullopt);

  ::testing::internal::CaptureStderr();
  handle_mute_hotkey(*app, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(app->log->entries(), IsEmpty());
}

TEST_F(MuteControllerTest, NotificationsFollowTheSetInOrder) {
  audio->add_device("A", true);
  DeckClientListener deck(*state->deck_server);
  // Each log entry is a point in time: drain the worker queues and the client as it happens,
  // in the order the shell sends to them (entries added while draining drain nothing more).
  bool draining = false;
  auto drain = [&] {
    // The guard stops recursion: drain adds deck entries, and each add calls the observer again.
    if (std::exchange(draining, true)) return;
    drain_worker_queues();
    for (const auto& frame : deck.take()) app->log->add("deck " + frame);
    draining = false;
  };
  app->log->set_observer([&](const std::string&) { drain(); });

  // Unmute, then mute. voice_gate ResetTimer appears only after the unmute. The unmuted icons are
  // 34x64 for the tray and 32x32 for the window; the muted ones are 36x64 and 128x128.
  ASSERT_TRUE(set_mute_and_notify(*app, *state, "A", false).ok());
  ASSERT_TRUE(set_mute_and_notify(*app, *state, "A", true).ok());
  app->log->set_observer(nullptr);
  // One last drain after the observer is removed catches notices queued after the final entry.
  drain();

  EXPECT_THAT(app->log->entries(),
              ElementsAre("audio set_mute A false", "voice_gate ResetTimer", "emit mic-status-changed null",
                          "tray tray icon 34x64", "window main icon 32x32", "discord SetMuted false",
                          R"(deck {"type":"status","muted":false})", "audio set_mute A true",
                          "emit mic-status-changed null", "tray tray icon 36x64", "window main icon 128x128",
                          "discord SetMuted true", R"(deck {"type":"status","muted":true})"));
}

TEST_F(MuteControllerTest, FeedbackSoundStartsAfterTheSetAndBeforeTheEvent) {
  PulseServer server;
  // Points the default output at the test sound server through its client environment.
  for (const auto& [name, value] : server.client_env()) setenv(name.c_str(), value.c_str(), 1);
  auto output = audio::open_default_output();
  ASSERT_TRUE(output.ok()) << output.error();
  state->sound_player = std::make_shared<audio::SoundPlayer>(*output);
  // Long enough to be playing still at the next step, however slowly this thread runs.
  TempDir dir;
  const auto sound = dir.path() / "mute.wav";
  write_sound_file(sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, sine_wave(300.0, 8000, 1, 60.0, 0.1f));
  audio::set_mute_sound_path(*state->sound_player, sound.string());
  audio->add_device("A", false);

  bool noted = false;
  app->log->set_observer([&](const std::string&) {
    // Checked on each log entry: the first entry seen while the output plays marks when the sound
    // started, and noted stops the observer's own entry from adding another.
    if (!noted && (*output)->playing() > 0) {
      noted = true;
      app->log->add("sound playing");
    }
  });
  ASSERT_TRUE(set_mute_and_notify(*app, *state, "A", true).ok());
  app->log->set_observer(nullptr);

  auto entries = app->log->entries();
  ASSERT_GE(entries.size(), 3u);
  // The set entry is logged before the device changes, so "sound playing" between it and the emit
  // shows that the sound starts after the set call and before the event.
  EXPECT_THAT(std::vector<std::string>(entries.begin(), entries.begin() + 3),
              ElementsAre("audio set_mute A true", "sound playing", "emit mic-status-changed null"));
}

// Another change that comes while one is being told waits for that one's last notice, so the
// last notice of each kind says what the device ends as.
TEST_F(MuteControllerTest, AChangeDuringAnothersNoticesWaitsForTheirEnd) {
  audio->add_device("A", false);
  DeckClientListener deck(*state->deck_server);
  std::atomic<bool> started = false;
  std::atomic<bool> second_done = false;
  std::thread second;
  app->log->set_observer([&](const std::string& entry) {
    // Only the first change's emit starts the second thread; the second change's own emit also
    // reaches this observer, and the atomic exchange turns it away.
    if (entry != "emit mic-status-changed null" || started.exchange(true)) return;
    second = std::thread([&] {
      (void)set_mute_and_notify(*app, *state, "A", false);
      second_done = true;
    });
    // Long enough for the second change to be told in full if nothing holds it back.
    (void)wait_until([&] { return second_done.load(); }, std::chrono::seconds(2));
  });
  ASSERT_TRUE(set_mute_and_notify(*app, *state, "A", true).ok());
  // The second change can finish once the first one's notices end; the thread is joined before the
  // captured locals go out of scope.
  ASSERT_TRUE(wait_until([&] { return second_done.load(); }));
  second.join();
  app->log->set_observer(nullptr);
  drain_worker_queues();

  EXPECT_FALSE(audio->muted("A"));
  // The last notices match the final unmuted state.
  EXPECT_EQ(deck.take().back(), R"({"type":"status","muted":false})");
  EXPECT_EQ(log_of("discord SetMuted").back(), "discord SetMuted false");
  EXPECT_EQ(log_of("tray tray icon").back(), "tray tray icon 34x64");
}

TEST_F(MuteControllerTest, SameStateStillNotifies) {
  audio->add_device("A", true);
  // Setting A to the mute it already has still sends one status event.
  ASSERT_TRUE(set_mute_and_notify(*app, *state, "A", true).ok());
  EXPECT_EQ(log_of("emit mic-status-changed").size(), 1u);
}

TEST_F(MuteControllerTest, FailedSetReturnsTheErrorAndNotifiesNothing) {
  audio->add_device("A", true);
  audio->fail_set_mute("A", "Device unplugged (0x88890004)");

  DeckClientListener deck(*state->deck_server);

  auto result = set_mute_and_notify(*app, *state, "A", false);

  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "Device unplugged (0x88890004)");
  drain_worker_queues();
  // The backend logs the attempt before failing, so that is the only entry; no status, icon,
  // discord or deck notice follows.
  EXPECT_THAT(app->log->entries(), ElementsAre("audio set_mute A false"));
  EXPECT_THAT(deck.take(), IsEmpty());
}

TEST_F(MuteControllerTest, FailedEmitDoesNotStopTheLaterSteps) {
  audio->add_device("A", false);
  app->emit_error = "no pages";
  app->window("main")->fail_with = "gone";

  ASSERT_TRUE(set_mute_and_notify(*app, *state, "A", true).ok());

  drain_worker_queues();
  // Neither the failed emit nor the failed window icon stops the discord update.
  EXPECT_THAT(log_of("discord"), ElementsAre("discord SetMuted true"));
}

TEST_F(MuteControllerTest, IconsForEachStateAndMissingTargetsSkipped) {
  // The embedded images come at the sizes the tray and the window manager are given.
  update_mute_icons(*app, true);
  EXPECT_EQ(app->tray()->icon.width, 36u);
  EXPECT_EQ(app->tray()->icon.height, 64u);
  EXPECT_EQ(app->window("main")->icon.width, 128u);
  EXPECT_EQ(app->window("main")->icon.height, 128u);
  update_mute_icons(*app, false);
  EXPECT_EQ(app->tray()->icon.width, 34u);
  EXPECT_EQ(app->tray()->icon.height, 64u);
  EXPECT_EQ(app->window("main")->icon.width, 32u);

  // A bare handle with no main window; updating its icons logs nothing.
  auto bare = FakeAppHandle::create();
  bare->remove_window("main");
  update_mute_icons(*bare, true);
  EXPECT_THAT(bare->log->entries(), IsEmpty());
}

TEST_F(MuteControllerTest, PoisonedSwitchOrMissingStateIsAFatalStop) {
  audio->add_device("A", false);
  poison(state->mute_all_enabled);
  // A poisoned mute-all switch stops the hotkey before any audio call.
  EXPECT_THROW(handle_mute_hotkey(*app, true), FatalStop);
  EXPECT_THAT(log_of("audio"), IsEmpty());

  auto unregistered = FakeAppHandle::create();
  try {
    // A handle with no AppState registered also stops, with a message that names AppState.
    handle_mute_hotkey(*unregistered, true);
    FAIL() << "expected a fatal stop";
  } catch (const FatalStop& stop) {
    EXPECT_THAT(stop.what(), ::testing::HasSubstr("AppState"));
  }
}

}  // namespace
}  // namespace tavu::testing

/*
 * Tests the background tasks on ShellTest's fakes: the microphone level loop, the deck command
 * receiver, automatic mute, and how concurrent mute changes are ordered and told. Each test sets
 * up fake devices, a selection, push-to-talk and mute-all, then runs a task inline or on the app's
 * run-time. What happened is then read from the app log through log_of, where the fakes record
 * audio calls, emitted events and notices. Loops and receivers are ended from outside: the level
 * loop by clearing state->mic_monitoring, and a receiver by closing its channel's sending end.
 * drain_worker_queues runs before the discord, tray and window entries are read.
 */
#include "lib/background_tasks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/runtime.h"
#include "lib/mute_controller.h"
#include "shell_fixture.h"
#include "support/process.h"

namespace tavu::testing {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class BackgroundTasksTest : public ShellTest {
 protected:
  // Runs the level loop on the run-time; the future is ready when the loop has ended.
  std::future<void> start_level_loop() {
    // Set before spawning, so the loop's first check already sees monitoring on.
    state->mic_monitoring->store(true);
    // The coroutine can outlive this call, so the handle, flag and promise reach it as shared_ptr
    // copies in the lambda.
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    std::shared_ptr<framework::AppHandle> handle = app;
    auto flag = state->mic_monitoring;
    app->runtime().spawn([handle, flag, done] { return run_then_signal(handle, flag, done); });
    return ended;
  }

  // Sets the promise only after mic_level_loop returns, so a ready future means the loop has
  // ended.
  static boost::asio::awaitable<void> run_then_signal(std::shared_ptr<framework::AppHandle> app,
                                                      std::shared_ptr<std::atomic<bool>> flag,
                                                      std::shared_ptr<std::promise<void>> done) {
    co_await mic_level_loop(std::move(app), std::move(flag));
    done->set_value();
  }

  std::size_t level_events() { return log_of("emit mic-level").size(); }

  // Feeds `commands` to the receiver and runs it until the queue is closed.
  void run_deck_commands(std::vector<stream_deck::DeckCommand> commands) {
    auto [tx, rx] = make_channel<stream_deck::DeckRequest>();
    for (auto command : commands) tx.send(stream_deck::DeckRequest{command, {}});
    { auto closing = std::move(tx); }
    // The sender was destroyed in the block above, so the channel is closed and this call returns
    // once the queued commands have run.
    deck_command_receiver(app, std::move(rx));
  }
};

// What a level loop run produced, read once the loop has ended.
struct LevelLoopRun {
  std::vector<std::string> events;  // "emit mic-level ..." in order
  // How often the loop asked the audio side for the default device.
  int default_queries = 0;
};

struct LevelLoopCase {
  std::string name;
  std::vector<std::pair<std::string, float>> devices;  // id and level, in list order
  std::optional<std::string> selected;
  std::optional<std::string> unreadable;  // the device whose level cannot be read
  // The loop runs until it has emitted this many events and asked this often for the default.
  std::size_t until_events = 0;
  int until_default_queries = 0;
  // Optional; an empty check only runs the common timing and stopping checks.
  std::function<void(const LevelLoopRun&)> check;
};

// Lets gtest print each case by its name.
void PrintTo(const LevelLoopCase& c, std::ostream* os) { *os << c.name; }

class LevelLoopTest : public BackgroundTasksTest, public ::testing::WithParamInterface<LevelLoopCase> {};

// Every run also checks the pace (33 ms between events) and that the loop stops within one
// cycle of the flag being cleared.
TEST_P(LevelLoopTest, EmitsTheLevelAndStopsWithinOneCycle) {
  const LevelLoopCase& c = GetParam();
  for (const auto& [id, level] : c.devices) audio->add_device(id, false, level);
  // The named device's peak read fails with this text from the fake.
  if (c.unreadable) audio->fail_peak(*c.unreadable, "Device unplugged (0x88890004)");
  if (c.selected) select(c.selected);

  auto started = std::chrono::steady_clock::now();
  auto ended = start_level_loop();
  // Waits until both counts are reached; the ASSERT stops the test if they never are.
  ASSERT_TRUE(wait_until(
      [&] { return level_events() >= c.until_events && audio->default_queries() >= c.until_default_queries; }));
  auto elapsed = std::chrono::steady_clock::now() - started;
  state->mic_monitoring->store(false);
  // Counted right after clearing: a loop in mid-cycle may emit one more event, but no more than
  // one.
  auto at_clear = level_events();
  // A 10 s bound, so a loop that ignores the flag fails instead of hanging.
  ASSERT_EQ(ended.wait_for(10s), std::future_status::ready);

  EXPECT_LE(level_events(), at_clear + 1);
  // n events need n - 1 pauses of 33 ms.
  if (c.until_events > 1) {
    // For example, 10 events need at least 9 × 33 = 297 ms.
    EXPECT_GE(elapsed, (c.until_events - 1) * 33ms);
  }
  if (c.check) c.check({log_of("emit mic-level"), audio->default_queries()});
}

// Fields are name, devices, selected, unreadable, until_events, until_default_queries and check.
// 31 events show two default queries, at cycles 0 and 30. The unreadable device gives 0.0 as the
// second event. With no device, the run waits for three default queries and no events.
INSTANTIATE_TEST_SUITE_P(BackgroundTasks, LevelLoopTest,
                         ::testing::ValuesIn(std::vector<LevelLoopCase>{
                             {"EmitsTheSelectedDevicesPeakAboutThirtyTimesASecond",
                              {{"A", 0.25f}, {"B", 0.75f}},
                              "B",
                              {},
                              10,
                              0,
                              [](const LevelLoopRun& run) { EXPECT_EQ(run.events[0], "emit mic-level 0.75"); }},
                             {"ReadsTheDefaultDeviceWithoutASelection",
                              {{"A", 0.5f}},
                              {},
                              {},
                              1,
                              0,
                              [](const LevelLoopRun& run) { EXPECT_EQ(run.events[0], "emit mic-level 0.5"); }},
                             {"AsksForTheDefaultDeviceOnceInThirtyCycles",
                              {{"A", 0.5f}},
                              {},
                              {},
                              31,
                              0,
                              [](const LevelLoopRun& run) { EXPECT_EQ(run.default_queries, 2); }},
                             {"SendsZeroWhenTheLevelCannotBeRead",
                              {{"A", 0.5f}},
                              {},
                              "A",
                              2,
                              0,
                              [](const LevelLoopRun& run) { EXPECT_EQ(run.events[1], "emit mic-level 0.0"); }},
                             {"EmitsNothingWithoutADevice",
                              {},
                              {},
                              {},
                              0,
                              3,
                              [](const LevelLoopRun& run) { EXPECT_THAT(run.events, IsEmpty()); }},
                             {"StopsWithinOneCycleOfTheFlagBeingCleared", {{"A", 0.1f}}, {}, {}, 3, 0, {}},
                         }));

TEST_F(BackgroundTasksTest, DeckSetMuteAppliesOnlyAChange) {
  audio->add_device("A", false);
  select("A");
  // Only set_muted on an unmuted device changes it. set_unmuted while unmuted and the repeated
  // set_muted do nothing, leaving one audio call and one status event.
  run_deck_commands({stream_deck::DeckCommand::set_unmuted, stream_deck::DeckCommand::set_muted,
                     stream_deck::DeckCommand::set_muted});
  EXPECT_THAT(log_of("audio"), ElementsAre("audio set_mute A true"));
  EXPECT_EQ(log_of("emit mic-status-changed").size(), 1u);
}

TEST_F(BackgroundTasksTest, DeckSetMuteUsesTheDefaultDeviceAndIgnoresMuteAll) {
  audio->add_device("A", false);
  audio->add_device("B", false);
  set_mute_all(true);
  // With no selection, set_muted acts on the default device, A here, and on it alone, even though
  // mute-all is on.
  run_deck_commands({stream_deck::DeckCommand::set_muted});
  EXPECT_THAT(log_of("audio"), ElementsAre("audio set_mute A true"));
}

TEST_F(BackgroundTasksTest, DeckCommandsOnAnUnreadableDeviceAreDroppedSilently) {
  audio->add_device("A", false);
  audio->fail_get_mute("A", "Element not found. (0x80070490)");
  select("A");  // the default device is read with its state, in one answer
  ::testing::internal::CaptureStderr();
  run_deck_commands({stream_deck::DeckCommand::set_muted});
  // Nothing on stderr and no log entries at all: the failed read drops the command without a
  // message.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(app->log->entries(), IsEmpty());
}

TEST_F(BackgroundTasksTest, DeckToggleActsAsAHotkeyPress) {
  audio->add_device("A", false);
  audio->add_device("B", false);
  // With no selection and push-to-talk off, a toggle mutes only the default device.
  run_deck_commands({stream_deck::DeckCommand::toggle});
  EXPECT_TRUE(audio->muted("A"));

  // With push-to-talk a press means unmuted; mute-all applies.
  set_ptt(true);
  set_mute_all(true);
  // Cleared so only the second toggle's audio calls are compared; it unmutes A and then B.
  app->log->clear();
  run_deck_commands({stream_deck::DeckCommand::toggle});
  EXPECT_THAT(log_of("audio"), ElementsAre("audio set_mute A false", "audio set_mute B false"));
}

TEST_F(BackgroundTasksTest, DeckReceiverRunsOnItsOwnThreadUntilTheQueueCloses) {
  audio->add_device("A", false);
  auto [tx, rx] = make_channel<stream_deck::DeckRequest>();
  // Returns after starting the receiver's thread. tx stays open, so the receiver keeps waiting,
  // and the change is seen by polling.
  spawn_deck_command_receiver(app, std::move(rx));
  tx.send(stream_deck::DeckRequest{stream_deck::DeckCommand::toggle, {}});
  EXPECT_TRUE(wait_until([&] { return audio->muted("A"); }));
}

TEST_F(BackgroundTasksTest, DeckReceiverTellsEachClientOnceItsActionHasActed) {
  audio->add_device("A", false);
  auto [tx, rx] = make_channel<stream_deck::DeckRequest>();
  std::vector<bool> muted_when_told;
  for (int i = 0; i < 3; ++i) {
    tx.send(stream_deck::DeckRequest{stream_deck::DeckCommand::toggle,
                                     stream_deck::ActionDone([&] { muted_when_told.push_back(audio->muted("A")); })});
  }
  { auto closing = std::move(tx); }
  // Each ActionDone runs after its toggle has set the device, so three toggles from unmuted are
  // seen as muted, unmuted, muted.
  deck_command_receiver(app, std::move(rx));
  EXPECT_EQ(muted_when_told, (std::vector<bool>{true, false, true}));
}

TEST_F(BackgroundTasksTest, AutomaticMuteTable) {
  struct Case {
    const char* name;
    std::optional<std::string> selected;
    bool muted_before;
    bool wanted;
    std::vector<std::string> sets;
  };
  // A set happens only when the target's state differs from the wish, and each set is followed by
  // one status event; with no selection the default device A is used.
  const Case cases[] = {
      {"selected, unmuted, mute wanted", "B", false, true, {"audio set_mute B true"}},
      {"selected, already muted", "B", true, true, {}},
      {"selected, muted, unmute wanted", "B", true, false, {"audio set_mute B false"}},
      {"no selection: the default device", std::nullopt, false, true, {"audio set_mute A true"}},
  };
  audio->add_device("A", false);
  audio->add_device("B", false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both devices start every case in the same state, so the default and the selected device
    // agree.
    ASSERT_TRUE(audio->set_device_mute("A", c.muted_before).ok());
    ASSERT_TRUE(audio->set_device_mute("B", c.muted_before).ok());
    select(c.selected);
    // Cleared per case, so each comparison sees only this case's entries.
    app->log->clear();
    apply_mute_task(app, c.wanted);
    EXPECT_EQ(log_of("audio"), c.sets);
    EXPECT_EQ(log_of("emit mic-status-changed").size(), c.sets.size());
  }
}

TEST_F(BackgroundTasksTest, AutomaticMuteFailuresAreSilent) {
  audio->add_device("A", false);
  audio->add_device("B", false);
  audio->fail_get_mute("A", "Element not found. (0x80070490)");
  audio->fail_set_mute("B", "Access denied (0x80070005)");
  ::testing::internal::CaptureStderr();
  select("A");
  // A failed read of A and a failed write to B both end the task with no stderr output and no
  // emitted event.
  apply_mute_task(app, true);
  select("B");
  apply_mute_task(app, true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_THAT(log_of("emit"), IsEmpty());
}

TEST_F(BackgroundTasksTest, SpawnedAutomaticMuteRunsOnTheRunTime) {
  audio->add_device("A", false);
  spawn_apply_mute_task(app, true);
  // The spawned task runs apart from this thread, so the result is polled for.
  EXPECT_TRUE(wait_until([&] { return audio->muted("A"); }));
}

TEST_F(BackgroundTasksTest, PoisonedSelectionStopsTheTask) {
  audio->add_device("A", false);
  poison(state->selected_device);
  // A poisoned selection throws FatalStop from both the automatic mute and the deck receiver,
  // instead of being dropped like a device error.
  EXPECT_THROW(apply_mute_task(app, true), FatalStop);
  EXPECT_THROW(run_deck_commands({stream_deck::DeckCommand::set_muted}), FatalStop);
}

// Hotkey presses and releases, deck commands and voice-gate decisions from several threads at
// once: nothing deadlocks and every change is notified with the state it set.
TEST_F(BackgroundTasksTest, ConcurrentMuteChangesNeitherDeadlockNorGoUntold) {
  audio->add_device("A", false);
  audio->add_device("B", false);
  audio->add_device("C", false);
  set_mute_all(true);
  auto [deck_tx, deck_queue] = make_channel<stream_deck::DeckRequest>();
  // The receiver runs on its own thread until deck_tx is closed below.
  std::thread deck_receiver(
      [this, queue = std::move(deck_queue)]() mutable { deck_command_receiver(app, std::move(queue)); });

  constexpr int kRounds = 300;
  std::vector<std::thread> threads;
  // Two threads alternate press and release; thread 0 also sets push-to-talk to the same value
  // each round.
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([this, t] {
      bool pressed = true;
      for (int i = 0; i < kRounds; ++i, pressed = !pressed) {
        handle_mute_hotkey(*app, pressed);
        if (t == 0) set_ptt(pressed);  // switch modes under the other threads' feet
      }
    });
  }
  threads.emplace_back([&deck_tx] {
    // The fixed seed 7 gives the same sequence every run, and random() % 3 casts 0, 1 or 2 to a
    // DeckCommand.
    std::minstd_rand random(7);
    for (int i = 0; i < kRounds; ++i)
      deck_tx.send(stream_deck::DeckRequest{static_cast<stream_deck::DeckCommand>(random() % 3), {}});
  });
  // Spawned and inline automatic mutes with opposite wishes, so changes from the run-time and from
  // this thread interleave.
  threads.emplace_back([this] {
    bool wanted = true;
    for (int i = 0; i < kRounds; ++i, wanted = !wanted) {
      spawn_apply_mute_task(app, wanted);
      apply_mute_task(app, !wanted);
    }
  });
  // Shutdown order: join the producers, close the deck channel so the receiver finishes its queue
  // and returns, then stop the run-time so every spawned mute is done before the log is read.
  for (auto& thread : threads) thread.join();
  { auto closing = std::move(deck_tx); }
  deck_receiver.join();
  app->runtime().stop_and_join();

  auto sets = log_of("audio set_mute A");
  ASSERT_FALSE(sets.empty());
  // The number of status events equals the number of sets on A.
  EXPECT_EQ(log_of("emit mic-status-changed").size(), sets.size());
  drain_worker_queues();
  // After the worker queues drain, the discord notices match A's sets one for one, by value.
  EXPECT_EQ(log_of("discord SetMuted true").size(), log_of("audio set_mute A true").size());
  EXPECT_EQ(log_of("discord SetMuted false").size(), log_of("audio set_mute A false").size());
}

// A change that overtakes a slow one: the slow set reaches the device last and wins, and since
// each change tells only after its set, the last state told everywhere is the device's.
// A change cannot overtake a slow set: it waits for that change's last notice, so the device
// and the notices end on the later change.
TEST_F(BackgroundTasksTest, AChangeDuringASlowSetWaitsAndTheDeviceAndTheNoticesEndOnIt) {
  audio->add_device("A", false);
  std::promise<void> slow_set_in_flight;
  std::promise<void> released;
  auto in_flight = slow_set_in_flight.get_future();
  auto release = released.get_future().share();
  // Blocks whichever thread logs A's mute set until release is set, holding that change in flight;
  // every other entry passes through.
  app->log->set_observer([&](const std::string& entry) {
    if (entry != "audio set_mute A true") return;
    slow_set_in_flight.set_value();
    release.wait();
  });
  std::thread slow([&] { (void)set_mute_and_notify(*app, *state, "A", true); });
  // held is false if the set never logged within 30 s; the later change is then skipped, and the
  // ASSERT below fails only after both threads are joined.
  const bool held = in_flight.wait_for(30s) == std::future_status::ready;
  std::atomic<bool> later_done = false;
  std::thread later([&] {
    if (held) {
      EXPECT_TRUE(set_mute_and_notify(*app, *state, "A", false).ok());
    }
    later_done = true;
  });
  // Long enough for the later change to overtake, were it let through.
  const bool overtook = wait_until([&] { return later_done.load(); }, 2s);
  // Released whatever happened, so the slow thread finishes and both joins return before any
  // ASSERT can leave the test.
  released.set_value();
  slow.join();
  later.join();
  // Removed before the locals it captures by reference go away.
  app->log->set_observer(nullptr);
  ASSERT_TRUE(held);
  // The later change did not finish while the slow set was held, so it waited for it.
  EXPECT_FALSE(overtook);

  drain_worker_queues();
  // The device and the discord notices end on the later change: unmuted, with the notices in
  // order.
  EXPECT_FALSE(audio->muted("A"));
  EXPECT_THAT(log_of("discord"), ElementsAre("discord SetMuted true", "discord SetMuted false"));
  EXPECT_EQ(log_of("tray tray icon").back(), "tray tray icon 34x64");  // the unmuted icon
  EXPECT_EQ(log_of("window main icon").back(), "window main icon 32x32");
}

}  // namespace
}  // namespace tavu::testing

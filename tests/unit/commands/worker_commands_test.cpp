// Voice-gate and Discord setters, their getters, and the microphone-level feed.
#include <gtest/gtest.h>

#include <variant>

#include "unit/commands/command_fixture.h"

namespace tavu::testing {
namespace {

// Each helper takes one message with try_recv and returns it only if it is the requested
// alternative. An empty channel or a message of another kind gives nullopt, and that message is
// consumed either way.
class WorkerCommandsTest : public CommandTest {
 protected:
  template <class Message>
  std::optional<Message> next_gate_message() {
    auto message = voice_gate_rx->try_recv();
    if (!message || !std::holds_alternative<Message>(*message)) return std::nullopt;
    return std::get<Message>(*message);
  }
  template <class Message>
  std::optional<Message> next_discord_message() {
    auto message = discord_rx->try_recv();
    if (!message || !std::holds_alternative<Message>(*message)) return std::nullopt;
    return std::get<Message>(*message);
  }
};

// Every call sends to the voice gate, even a repeated value; the two identical enables arrive as
// two messages. Messages come out in call order.
TEST_F(WorkerCommandsTest, VoiceGateSettersSendThenSave) {
  ASSERT_TRUE(call("set_auto_mute_enabled", R"({"enabled":true})").ok);
  ASSERT_TRUE(call("set_auto_mute_enabled", R"({"enabled":true})").ok);
  ASSERT_TRUE(call("set_auto_mute_threshold", R"({"threshold":0.05})").ok);
  ASSERT_TRUE(call("set_auto_mute_delay", R"({"delay":0})").ok);

  // value() throws when the expected message is missing or of another kind, which fails the test.
  EXPECT_TRUE(next_gate_message<audio::SetEnabled>().value().enabled);
  EXPECT_TRUE(next_gate_message<audio::SetEnabled>().value().enabled);
  EXPECT_EQ(next_gate_message<audio::SetThreshold>().value().threshold, 0.05f);
  EXPECT_EQ(next_gate_message<audio::SetDelay>().value().delay_ms, 0u);

  EXPECT_EQ(call("get_auto_mute_enabled").json, "true");
  EXPECT_EQ(call("get_auto_mute_threshold").json, "0.05");
  EXPECT_EQ(call("get_auto_mute_delay").json, "0");
  // The threshold is checked in the file text itself, written as 0.05 and followed by a comma, so
  // it is not the last key.
  EXPECT_NE(read_file(settings_dir.path() / "config.json").find("\"auto_mute_threshold\": 0.05,"), std::string::npos);
}

// An empty custom status is accepted and sent as it is.
TEST_F(WorkerCommandsTest, DiscordSettersSendThenSave) {
  ASSERT_TRUE(call("set_discord_rpc_enabled", R"({"enabled":true})").ok);
  ASSERT_TRUE(call("set_discord_custom_details", R"({"details":""})").ok);
  EXPECT_TRUE(next_discord_message<discord::SetPresenceEnabled>().value().enabled);
  EXPECT_EQ(next_discord_message<discord::SetCustomStatus>().value().text, "");
  EXPECT_EQ(call("get_discord_rpc_enabled").json, "true");
  EXPECT_EQ(call("get_discord_custom_status").json, "\"\"");
}

// Defaults with no settings file: the gate is off, the threshold is 0.05, the delay is 30000 ms,
// Discord presence is off, and the status is "Silence is golden".
TEST_F(WorkerCommandsTest, GettersReadTheSavedValuesAndDefaults) {
  EXPECT_EQ(call("get_auto_mute_enabled").json, "false");
  EXPECT_EQ(call("get_auto_mute_threshold").json, "0.05");
  EXPECT_EQ(call("get_auto_mute_delay").json, "30000");
  EXPECT_EQ(call("get_discord_rpc_enabled").json, "false");
  EXPECT_EQ(call("get_discord_custom_status").json, "\"Silence is golden\"");
}

// Dropping both receivers ends their channels. The setters still answer null, and every value
// still reaches the settings file.
TEST_F(WorkerCommandsTest, SettersSucceedAfterTheirWorkerHasEnded) {
  voice_gate_rx.reset();
  discord_rx.reset();
  const std::vector<std::pair<std::string, std::string>> setters = {
      {"set_auto_mute_enabled", R"({"enabled":true})"},
      {"set_auto_mute_threshold", R"({"threshold":0.2})"},
      {"set_auto_mute_delay", R"({"delay":45000})"},
      {"set_discord_rpc_enabled", R"({"enabled":true})"},
      {"set_discord_custom_details", R"({"details":"Busy"})"}};
  for (const auto& [command, args] : setters) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command, args).json, "null");
  }
  AppConfig config = saved();
  EXPECT_TRUE(config.auto_mute_enabled);
  EXPECT_EQ(config.auto_mute_threshold, 0.2f);
  EXPECT_EQ(config.auto_mute_delay, 45000u);
  EXPECT_TRUE(config.discord_rpc_enabled);
  EXPECT_EQ(config.discord_custom_status, "Busy");
}

// A second app handle whose settings path is a regular file shares this test's AppState, and so
// its voice-gate channel. The delay is sent before the save fails; load_config then gives the
// default 30000, because nothing was written.
TEST_F(WorkerCommandsTest, TheWorkerHasTheValueEvenWhenTheSaveFails) {
  // The settings folder is a file: nothing can be saved.
  TempDir other;
  write_file(other.path() / "not-a-folder", "");
  auto blocked = FakeAppHandle::create(other.path() / "not-a-folder");
  blocked->manage<AppState>(state);
  Answer answer = invoke(*blocked, "set_auto_mute_delay", R"({"delay":1234})");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json.rfind("\"Failed to save settings: ", 0), 0u) << answer.json;
  EXPECT_EQ(next_gate_message<audio::SetDelay>().value().delay_ms, 1234u);
  EXPECT_EQ(load_config(*blocked).auto_mute_delay, 30000u);
}

TEST_F(WorkerCommandsTest, StartingTwiceRunsOneFeedAndStopEndsIt) {
  ASSERT_TRUE(call("start_mic_monitoring").ok);
  ASSERT_TRUE(wait_until([&] { return !app->log->matching("emit mic-level 0.25").empty(); }));
  // A running feed holds the flag; a second feed would hold it too, from the moment it is started.
  const long holders_of_one_feed = state->mic_monitoring.use_count();
  ASSERT_GT(holders_of_one_feed, 1);
  ASSERT_TRUE(call("start_mic_monitoring").ok);
  EXPECT_EQ(state->mic_monitoring.use_count(), holders_of_one_feed);
  EXPECT_TRUE(state->mic_monitoring->load());

  // The local copy outlives the state's reference. A count of 1 later means the feed has let go
  // and the state now holds a different flag.
  auto feed_flag = state->mic_monitoring;
  ASSERT_TRUE(call("stop_mic_monitoring").ok);
  EXPECT_FALSE(state->mic_monitoring->load());
  EXPECT_TRUE(wait_until([&] { return feed_flag.use_count() == 1; }));
  // A second stop answers ok and leaves the flag false.
  ASSERT_TRUE(call("stop_mic_monitoring").ok);
  EXPECT_FALSE(state->mic_monitoring->load());

  // Once stopped, a start begins a new feed.
  app->log->clear();
  ASSERT_TRUE(call("start_mic_monitoring").ok);
  EXPECT_TRUE(wait_until([&] { return !app->log->matching("emit mic-level").empty(); }));
}

// Home and the overlay each start and stop the feed as they show and hide; one's stop leaves the
// other's feed running.
TEST_F(WorkerCommandsTest, TheFeedRunsWhileAnyWindowWatchesIt) {
  // Watchers are counted per window. The overlay's second stop counts once, so main's start keeps
  // the same flag running. The feed ends only after both windows have stopped; the overlay
  // restarting in between keeps it alive past main's stop.
  ASSERT_TRUE(call_from("overlay", "start_mic_monitoring").ok);
  ASSERT_TRUE(call_from("main", "start_mic_monitoring").ok);
  ASSERT_TRUE(wait_until([&] { return !app->log->matching("emit mic-level").empty(); }));
  const auto feed_flag = state->mic_monitoring;

  ASSERT_TRUE(call_from("overlay", "stop_mic_monitoring").ok);
  ASSERT_TRUE(call_from("overlay", "stop_mic_monitoring").ok);  // a second stop of one window counts once
  EXPECT_TRUE(state->mic_monitoring->load());
  // The same flag pointer shows that no new feed was started.
  EXPECT_EQ(state->mic_monitoring, feed_flag);
  app->log->clear();
  EXPECT_TRUE(wait_until([&] { return !app->log->matching("emit mic-level").empty(); }));

  ASSERT_TRUE(call_from("overlay", "start_mic_monitoring").ok);
  ASSERT_TRUE(call_from("main", "stop_mic_monitoring").ok);
  EXPECT_TRUE(state->mic_monitoring->load());
  ASSERT_TRUE(call_from("overlay", "stop_mic_monitoring").ok);
  EXPECT_FALSE(feed_flag->load());
  EXPECT_TRUE(wait_until([&] { return feed_flag.use_count() == 1; }));
}

// A start right after a stop makes a new flag rather than reviving the old one: the first flag
// stays false, its feed ends, and the state's new flag is true.
TEST_F(WorkerCommandsTest, AStopAndAStartWithinOneCycleLeaveOneFeed) {
  ASSERT_TRUE(call("start_mic_monitoring").ok);
  ASSERT_TRUE(wait_until([&] { return !app->log->matching("emit mic-level").empty(); }));
  auto first_feed = state->mic_monitoring;
  ASSERT_TRUE(call("stop_mic_monitoring").ok);
  ASSERT_TRUE(call("start_mic_monitoring").ok);
  EXPECT_FALSE(first_feed->load());
  EXPECT_TRUE(wait_until([&] { return first_feed.use_count() == 1; }));
  EXPECT_TRUE(state->mic_monitoring->load());
}

}  // namespace
}  // namespace tavu::testing

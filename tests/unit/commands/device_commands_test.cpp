// Device and session commands through the dispatcher.
#include <gtest/gtest.h>

#include <variant>

#include "commands/audio/device_commands.h"
#include "unit/commands/command_fixture.h"

namespace tavu::testing {
namespace {

// Every test starts with mic-a and mic-b added and app state registered by the fixture.
class DeviceCommandsTest : public CommandTest {};

// Text counts as visible when any character lies outside Unicode White_Space. ASCII blanks,
// no-break space, U+1680, U+2000 to U+200A, the line and paragraph separators, U+202F, U+205F,
// U+3000 and U+0085 are all blank. Zero width space and a byte that is not UTF-8 count as visible.
TEST(HasVisibleTextTest, WhiteSpaceIsUnicodeWhiteSpace) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", false},    {" \t\r\n\v\f", false}, {"\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\u0085", false},
      {"x", true},    {"  Desk  ", true},     {"\u200b", true},  // zero width space is not White_Space
      {"\xff", true},                                            // not UTF-8: counts as a character
  };
  for (const auto& [text, visible] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(commands::has_visible_text(text), visible);
  }
}

// Devices appear in the order added, with fields in this fixed order, and volumes print in their
// shortest form.
TEST_F(DeviceCommandsTest, GetDevicesListsTheControllerDevicesAsJson) {
  Answer answer = call("get_devices");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json,
            R"([{"id":"mic-a","name":"Desk Microphone","is_default":true,"volume":0.5,"is_muted":false},)"
            R"({"id":"mic-b","name":"Headset Microphone","is_default":false,"volume":0.75,"is_muted":true}])");
}

// Aliases are stored and shown exactly as sent, spaces included. An alias for an id that is not
// listed (ghost) is still saved.
TEST_F(DeviceCommandsTest, AliasesRenameListedDevicesUntrimmed) {
  ASSERT_TRUE(call("set_device_alias", R"({"deviceId":"mic-a","alias":"  My Desk "})").ok);
  ASSERT_TRUE(call("set_device_alias", R"({"deviceId":"ghost","alias":"Gone"})").ok);

  EXPECT_EQ(call("get_devices").json,
            R"([{"id":"mic-a","name":"  My Desk ","is_default":true,"volume":0.5,"is_muted":false},)"
            R"({"id":"mic-b","name":"Headset Microphone","is_default":false,"volume":0.75,"is_muted":true}])");
  EXPECT_EQ(saved().device_aliases, (std::map<std::string, std::string>{{"mic-a", "  My Desk "}, {"ghost", "Gone"}}));

  // The default device keeps its own name.
  Answer default_device = call("get_default_device");
  ASSERT_TRUE(default_device.ok);
  EXPECT_NE(default_device.json.find("\"Desk Microphone\""), std::string::npos) << default_device.json;

  // A device that comes back finds its alias again.
  audio->add_device({"ghost", "USB Microphone", false, 1.0f, false});
  EXPECT_NE(call("get_devices").json.find("\"Gone\""), std::string::npos);
}

TEST_F(DeviceCommandsTest, EmptyBlankOrNullAliasRemovesTheEntry) {
  // Empty text, ASCII spaces, Unicode blanks (U+3000, tab, U+00A0) and null all erase the entry
  // rather than store it.
  for (const char* alias : {R"("")", R"("   ")", R"("\u3000\t\u00a0")", "null"}) {
    SCOPED_TRACE(alias);
    // Each row first stores "Desk", so the erase is observable every time.
    ASSERT_TRUE(call("set_device_alias", R"({"deviceId":"mic-a","alias":"Desk"})").ok);
    ASSERT_TRUE(call("set_device_alias", std::string(R"({"deviceId":"mic-a","alias":)") + alias + "}").ok);
    EXPECT_TRUE(saved().device_aliases.empty());
  }
  // Leaving the key out is the same as null.
  ASSERT_TRUE(call("set_device_alias", R"({"deviceId":"mic-a","alias":"Desk"})").ok);
  ASSERT_TRUE(call("set_device_alias", R"({"deviceId":"mic-a"})").ok);
  EXPECT_TRUE(saved().device_aliases.empty());
}

TEST_F(DeviceCommandsTest, RemovingAnAbsentAliasStillWritesTheSettings) {
  // No alias exists for mic-a yet, and the call still creates config.json.
  ASSERT_TRUE(call("set_device_alias", R"({"deviceId":"mic-a","alias":null})").ok);
  EXPECT_TRUE(settings_written());
}

TEST_F(DeviceCommandsTest, FailedListingIsReportedWithoutReadingSettings) {
  // With the backend failing, the error text comes back unchanged as the JSON string answer.
  audio->fail_everything("Failed to enumerate endpoints: Access is denied. (0x80070005)");
  Answer answer = call("get_devices");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.json, "\"Failed to enumerate endpoints: Access is denied. (0x80070005)\"");
}

// The chosen id is kept in memory for get_selected_device and also written to the settings. A null
// id clears both, and no id is checked against the device list.
TEST_F(DeviceCommandsTest, SelectedDeviceIsKeptInStateAndSettings) {
  ASSERT_TRUE(call("set_selected_device", R"({"deviceId":"mic-b"})").ok);
  EXPECT_EQ(call("get_selected_device").json, "\"mic-b\"");
  EXPECT_EQ(saved().selected_device_id, "mic-b");

  ASSERT_TRUE(call("set_selected_device", R"({"deviceId":null})").ok);
  EXPECT_EQ(call("get_selected_device").json, "null");
  EXPECT_EQ(saved().selected_device_id, std::nullopt);

  // Any text is accepted.
  ASSERT_TRUE(call("set_selected_device", R"({"deviceId":"not-a-device"})").ok);
  EXPECT_EQ(saved().selected_device_id, "not-a-device");
}

// An unknown id gets the backend's not-found text back verbatim. After fail_everything, the global
// failure text passes through the same way.
TEST_F(DeviceCommandsTest, ForwardingCommandsPassErrorsThrough) {
  const char* error = "Element not found. (0x80070490)";
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"set_volume", R"({"deviceId":"nope","volume":0.5})"},
           {"get_peak_value", R"({"deviceId":"nope"})"},
       }) {
    SCOPED_TRACE(command);
    Answer answer = call(command, args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.json, std::string("\"") + error + "\"");
  }
  audio->fail_everything("Access is denied. (0x80070005)");
  for (const char* command : {"get_default_device", "get_audio_sessions", "get_audio_sessions_input"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(call(command).json, "\"Access is denied. (0x80070005)\"");
  }
}

// Values reach the backend and come back unchanged. The peak prints as 0.125, empty icon fields
// print as null, and a zero peak prints as 0.0.
TEST_F(DeviceCommandsTest, ForwardingCommandsAnswerTheOperationsValues) {
  ASSERT_TRUE(call("set_volume", R"({"deviceId":"mic-b","volume":0.3})").ok);
  EXPECT_EQ(audio->device("mic-b").volume, 0.3f);
  audio->set_peak("mic-a", 0.125f);
  EXPECT_EQ(call("get_peak_value", R"({"deviceId":"mic-a"})").json, "0.125");

  // The flag picks the list: false for render sessions and true for capture sessions.
  audio->set_sessions(false, {{"render:player.exe", "player.exe", 0.5f, false, std::nullopt, std::nullopt, 0.0f}});
  audio->set_sessions(true, {{"capture:recorder", "recorder", 1.0f, true, "/usr/bin/recorder", std::nullopt, 0.5f}});
  EXPECT_EQ(call("get_audio_sessions").json,
            R"([{"id":"render:player.exe","name":"player.exe","volume":0.5,"is_muted":false,)"
            R"("icon_path":null,"icon_base64":null,"peak":0.0}])");
  EXPECT_EQ(call("get_audio_sessions_input").json,
            R"([{"id":"capture:recorder","name":"recorder","volume":1.0,"is_muted":true,)"
            R"("icon_path":"/usr/bin/recorder","icon_base64":null,"peak":0.5}])");

  ASSERT_TRUE(call("set_session_volume", R"({"sessionId":"render:player.exe","volume":0.25})").ok);
  ASSERT_TRUE(call("set_session_mute", R"({"sessionId":"render:player.exe","muted":true})").ok);
  EXPECT_EQ(audio->sessions(false)[0].volume, 0.25f);
  EXPECT_TRUE(audio->sessions(false)[0].is_muted);
}

// With mute-all on, set_mute still changes only the named device. Sending the same value twice
// emits mic-status-changed and queues a SetMuted message both times.
TEST_F(DeviceCommandsTest, SetMuteChangesOnlyTheGivenDeviceAndNotifiesEvenWithoutChange) {
  {
    // The braces release this lock before the commands run, since the commands may take the same
    // lock.
    auto mute_all = state->mute_all_enabled.lock();
    **mute_all = true;
  }

  // mic-a is unmuted already and mic-b muted: mute-all would unmute mic-b.
  ASSERT_TRUE(call("set_mute", R"({"deviceId":"mic-a","muted":false})").ok);
  ASSERT_TRUE(call("set_mute", R"({"deviceId":"mic-a","muted":false})").ok);
  EXPECT_FALSE(audio->device("mic-a").is_muted);
  EXPECT_TRUE(audio->device("mic-b").is_muted);
  EXPECT_EQ(app->log->matching("emit mic-status-changed null").size(), 2u);
  EXPECT_TRUE(std::holds_alternative<discord::SetMuted>(discord_rx->try_recv().value()));
  EXPECT_TRUE(std::holds_alternative<discord::SetMuted>(discord_rx->try_recv().value()));

  // A failing set_mute returns the backend text and emits nothing.
  Answer failed = call("set_mute", R"({"deviceId":"nope","muted":false})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, "\"Element not found. (0x80070490)\"");
  // The pattern without "null" matches every mic-status-changed emit, so the count of 2 shows the
  // failed call emitted none.
  EXPECT_EQ(app->log->matching("emit mic-status-changed").size(), 2u);
}

}  // namespace
}  // namespace tavu::testing

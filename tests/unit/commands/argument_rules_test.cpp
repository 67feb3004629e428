// The dispatcher's rules for names, arguments and answers, walked over real commands.
#include <gtest/gtest.h>

#include <cmath>

#include "unit/commands/command_fixture.h"

namespace tavu::testing {
namespace {

using Kind = framework::InvokeBody::Kind;

// One dispatcher call and the single answer expected from it. ok tells whether the call must be
// resolved or rejected.
struct Case {
  const char* command;
  std::string body;  // JSON text, or the raw bytes when `kind` is raw
  bool ok;
  std::string answer;  // the JSON of the result or of the error
  // Rows default to a JSON body; raw rows send their text as a bytes payload.
  Kind kind = Kind::json;
};

// Builds the JSON string of an argument error, outer quotes included, because answers are compared
// as JSON text. For example, wrapped("x", "set_overlay_position", r) gives "invalid args `x` for
// command `set_overlay_position`: r" in quotes.
std::string wrapped(const std::string& key, const std::string& command, const std::string& reason) {
  return "\"invalid args `" + key + "` for command `" + command + "`: " + reason + "\"";
}

// The reason repeats command and key without backticks. missing("muted", "set_mute") ends with ":
// command set_mute missing required key muted".
std::string missing(const std::string& key, const std::string& command) {
  return wrapped(key, command, "command " + command + " missing required key " + key);
}

// The cases run in this order on one fixture: the getters come first, before any setter.
const Case kCases[] = {
    // Commands without page arguments take whatever the page sends; unknown members are ignored.
    {"get_overlay_icon_size", "[1,2]", true, "48.0"},
    {"get_overlay_opacity", "\x01", true, "0.85", Kind::raw},
    {"get_hotkey", R"({"shortcutStr":"Ctrl+M","state":1})", true, "null"},
    {"get_overlay_position", "\"text\"", true, "[0,0]"},
    {"get_auto_mute_delay", "{}", true, "30000"},
    {"get_auto_mute_threshold", "{}", true, "0.05"},
    {"get_overlay_shape", R"({"app":1})", true, "\"circle\""},
    {"set_overlay_shape", R"({"app":null,"state":[],"shape":"square","extra":{}})", true, "null"},

    // A missing key; the first parameter of the row is reported first; keys are case-sensitive.
    {"set_mute", R"({"deviceId":"mic-a"})", false, missing("muted", "set_mute")},
    {"set_mute", "{}", false, missing("deviceId", "set_mute")},
    {"set_mute", R"({"deviceid":"mic-a","muted":true})", false, missing("deviceId", "set_mute")},
    {"set_mute", R"({"deviceId":5})", false,
     wrapped("deviceId", "set_mute", "invalid type: integer `5`, expected a string")},
    {"set_overlay_position", R"({"x":10.5})", false,
     wrapped("x", "set_overlay_position", "invalid type: floating point `10.5`, expected i32")},
    // Arguments that are not an object have no members.
    {"set_mute", R"(["mic-a",true])", false, missing("deviceId", "set_mute")},
    {"set_mute", "null", false, missing("deviceId", "set_mute")},
    {"set_mute", "\"mic-a\"", false, missing("deviceId", "set_mute")},
    {"set_mute", "{\"deviceId\":", false, missing("deviceId", "set_mute")},

    // 32-bit integers.
    {"set_overlay_position", R"({"x":2147483647,"y":0})", true, "null"},
    {"set_overlay_position", R"({"x":-2147483648,"y":-1})", true, "null"},
    {"set_overlay_position", R"({"x":2147483648,"y":0})", false,
     wrapped("x", "set_overlay_position", "invalid value: integer `2147483648`, expected i32")},
    {"set_overlay_position", R"({"x":0,"y":-2147483649})", false,
     wrapped("y", "set_overlay_position", "invalid value: integer `-2147483649`, expected i32")},
    {"set_overlay_position", R"({"x":true,"y":0})", false,
     wrapped("x", "set_overlay_position", "invalid type: boolean `true`, expected i32")},
    {"set_overlay_position", R"({"x":"1","y":0})", false,
     wrapped("x", "set_overlay_position", "invalid type: string \\\"1\\\", expected i32")},

    // Unsigned 64-bit integers: no sign, no fraction, no exponent.
    {"set_auto_mute_delay", R"({"delay":0})", true, "null"},
    {"set_auto_mute_delay", R"({"delay":60000})", true, "null"},
    {"set_auto_mute_delay", R"({"delay":18446744073709551615})", true, "null"},
    {"set_auto_mute_delay", R"({"delay":-1})", false,
     wrapped("delay", "set_auto_mute_delay", "invalid value: integer `-1`, expected u64")},
    {"set_auto_mute_delay", R"({"delay":60000.5})", false,
     wrapped("delay", "set_auto_mute_delay", "invalid type: floating point `60000.5`, expected u64")},
    {"set_auto_mute_delay", R"({"delay":6e4})", false,
     wrapped("delay", "set_auto_mute_delay", "invalid type: floating point `60000.0`, expected u64")},
    {"set_auto_mute_delay", R"({"delay":60000.0})", false,
     wrapped("delay", "set_auto_mute_delay", "invalid type: floating point `60000.0`, expected u64")},
    {"set_auto_mute_delay", R"({"delay":null})", false,
     wrapped("delay", "set_auto_mute_delay", "invalid type: null, expected u64")},

    // Floats take integers too; a 32-bit float beyond its range has no value.
    {"set_auto_mute_threshold", R"({"threshold":1})", true, "null"},
    {"set_auto_mute_threshold", R"({"threshold":1e-50})", true, "null"},
    {"set_auto_mute_threshold", R"({"threshold":1e39})", false,
     wrapped("threshold", "set_auto_mute_threshold", "invalid value: floating point `1e39`, expected f32")},
    {"set_session_volume", R"({"sessionId":"render:app","volume":-3.5e38})", false,
     wrapped("volume", "set_session_volume", "invalid value: floating point `-3.5e38`, expected f32")},
    {"set_volume", R"({"deviceId":"mic-a","volume":1})", true, "null"},
    {"set_volume", R"({"deviceId":"mic-a","volume":"0.5"})", false,
     wrapped("volume", "set_volume", "invalid type: string \\\"0.5\\\", expected f32")},
    {"set_overlay_opacity", R"({"opacity":1})", true, "null"},
    {"set_overlay_opacity", R"({"opacity":0.85})", true, "null"},
    {"set_overlay_opacity", R"({"opacity":false})", false,
     wrapped("opacity", "set_overlay_opacity", "invalid type: boolean `false`, expected f64")},

    // Texts and optional texts.
    {"set_selected_device", "{}", true, "null"},
    {"set_selected_device", R"({"deviceId":null})", true, "null"},
    {"set_selected_device", R"({"deviceId":""})", true, "null"},
    {"set_selected_device", R"({"deviceId":5})", false,
     wrapped("deviceId", "set_selected_device", "invalid type: integer `5`, expected a string")},
    {"set_hotkey", R"({"shortcutStr":null})", false,
     wrapped("shortcutStr", "set_hotkey", "invalid type: null, expected a string")},
    {"set_hotkey", R"({"shortcutStr":["Ctrl","M"]})", false,
     wrapped("shortcutStr", "set_hotkey", "invalid type: sequence, expected a string")},
    {"set_hotkey", R"({"shortcutStr":{"key":"M"}})", false,
     wrapped("shortcutStr", "set_hotkey", "invalid type: map, expected a string")},
    {"greet", R"({"name":"Ana"})", true, "\"Hello, Ana! This greeting was sent from the native side of Tavu.\""},
    {"greet", R"({"name":5})", false,
     wrapped("name", "greet", "invalid type: integer `5`, expected a borrowed string")},

    // Bools: never a string or a number.
    {"set_overlay_enabled", R"({"enabled":"true"})", false,
     wrapped("enabled", "set_overlay_enabled", "invalid type: string \\\"true\\\", expected a boolean")},
    {"set_overlay_enabled", R"({"enabled":"say \"hi\"\n"})", false,
     wrapped("enabled", "set_overlay_enabled",
             "invalid type: string \\\"say \\\\\\\"hi\\\\\\\"\\\\n\\\", expected a boolean")},
    {"set_ptt_enabled", R"({"enabled":1})", false,
     wrapped("enabled", "set_ptt_enabled", "invalid type: integer `1`, expected a boolean")},

    // A bytes payload fails every page argument, optional ones too, and no command without any.
    {"set_overlay_enabled", "\x01\x02", false,
     wrapped("enabled", "set_overlay_enabled",
             "command set_overlay_enabled expected a value for key enabled but the IPC call used a bytes payload"),
     Kind::raw},
    {"set_overlay_corner", "", false,
     wrapped("corner", "set_overlay_corner",
             "command set_overlay_corner expected a value for key corner but the IPC call used a bytes payload"),
     Kind::raw},
    {"save_overlay_position", "bytes", true, "null", Kind::raw},

};

// Each TEST_F gets a fresh fixture, so mic-a and mic-b are added and app state is registered
// before every test.
class ArgumentRulesTest : public CommandTest {};

// The whole table runs in order on one fixture. The getters therefore see the defaults (48.0,
// 0.85, 30000, 0.05, circle) before any later row's setter changes the settings.
TEST_F(ArgumentRulesTest, EachCaseIsAnsweredOnceAsTheRulesSay) {
  for (const auto& c : kCases) {
    // The same command appears in many rows, so the trace names both the command and the body.
    SCOPED_TRACE(std::string(c.command) + " " + c.body);
    // invoke is used directly rather than call so that raw rows reach the dispatcher as bytes.
    Answer answer = invoke(*app, c.command, c.body, c.kind);
    EXPECT_TRUE(answer.handled);
    // answers counts resolve and reject together. A value of 1 catches a call that answers twice
    // or both resolves and rejects.
    EXPECT_EQ(answer.answers, 1);
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.json, c.answer);
  }
}

// Each call here would change something if its body ran. set_overlay_position lacks y and
// set_device_alias lacks deviceId, so both fail on a missing key like the three bad-value calls.
TEST_F(ArgumentRulesTest, ARejectedCallRunsNoBody) {
  for (const auto& [command, body] :
       std::vector<std::pair<std::string, std::string>>{{"set_overlay_enabled", R"({"enabled":"true"})"},
                                                        {"set_auto_mute_delay", R"({"delay":-1})"},
                                                        {"set_auto_mute_threshold", R"({"threshold":1e39})"},
                                                        {"set_overlay_position", R"({"x":1})"},
                                                        {"set_device_alias", R"({"alias":"Desk"})"}}) {
    SCOPED_TRACE(command);
    EXPECT_FALSE(call(command, body).ok);
  }
  // settings_written only checks that config.json exists. Any settings write by the five calls
  // above fails this line.
  EXPECT_FALSE(settings_written());
  // An empty try_recv means nothing was queued for the voice gate.
  EXPECT_FALSE(voice_gate_rx->try_recv());
  // No overlay window action was logged, so the overlay commands did nothing.
  EXPECT_TRUE(app->log->matching("window overlay").empty());
}

TEST_F(ArgumentRulesTest, NamesMatchExactly) {
  // The list covers case changes, leading and trailing spaces, a newline, prefixes, a shorter
  // name, the empty name and a plugin-style name. Each is unhandled: invoke_handler returns false
  // and neither resolves nor rejects.
  for (const char* name : {"Get_devices", "GET_DEVICES", "get_devices ", " get_devices", "xget_devices", "get_device",
                           "get_devices\n", "", "plugin:event|listen", "greet2"}) {
    SCOPED_TRACE(std::string("[") + name + "]");
    // The body carries a name so that greet2 could only fail by its name, never by its arguments.
    Answer answer = call(name, R"({"name":"x"})");
    EXPECT_FALSE(answer.handled);
    EXPECT_EQ(answer.answers, 0);
  }
}

// The get afterwards shows what the body stored. A missing key and a wrongly cased key both arrive
// as null and clear the value. An empty string is kept as an empty string.
TEST_F(ArgumentRulesTest, OptionalTextReachesTheBodyAsGiven) {
  const std::vector<std::pair<std::string, std::string>> cases = {{R"({"deviceId":"mic-b"})", "\"mic-b\""},
                                                                  {"{}", "null"},
                                                                  {R"({"deviceId":null})", "null"},
                                                                  {R"({"deviceId":""})", "\"\""},
                                                                  {R"({"deviceid":"mic-b"})", "null"}};
  for (const auto& [args, selected] : cases) {
    SCOPED_TRACE(args);
    // Each row first stores "before", so a cleared value shows up as null and the rows do not
    // depend on one another.
    ASSERT_TRUE(call("set_selected_device", R"({"deviceId":"before"})").ok);
    ASSERT_TRUE(call("set_selected_device", args).ok);
    EXPECT_EQ(call("get_selected_device").json, selected);
  }
}

// The threshold text must be read straight to the nearest 32-bit float. For example, 1e-50
// underflows to 0, and the largest finite float is kept exactly.
TEST_F(ArgumentRulesTest, A32BitFloatIsTheNearestToTheDecimalWritten) {
  const std::vector<std::pair<std::string, float>> cases = {
      {"0.05", 0.05f},
      {"7", 7.0f},
      {"1e-50", 0.0f},
      {"3.4028235e38", 3.4028235e38f},
      // Just above the midpoint of 1 and the next float: a 64-bit step first would land on the
      // midpoint and round down to 1.
      {"1.000000059604644775390625001", std::nextafter(1.0f, 2.0f)},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    // Appends the number text and a closing brace, giving for example {"threshold":7}.
    ASSERT_TRUE(call("set_auto_mute_threshold", R"({"threshold":)" + text + "}").ok);
    // Reads back the written settings, so this checks the exact float that was saved, not one
    // still held in memory.
    EXPECT_EQ(saved().auto_mute_threshold, expected);
  }
}

// Without registered app state, commands whose parameters include AppState are still handled but
// rejected. The message names `state`, the command and "not managed", and does not use the
// "invalid args" form of page-argument errors.
TEST(StateNotManagedTest, CommandsNeedingStateAreRejectedNamingParameterAndCommand) {
  TempDir dir;
  // A bare handle over a temporary folder; unlike CommandTest, it registers no app state.
  auto app = FakeAppHandle::create(dir.path());
  Answer answer = invoke(*app, "get_hotkey", "{}");
  EXPECT_TRUE(answer.handled);
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.json.find("`state`"), std::string::npos) << answer.json;
  EXPECT_NE(answer.json.find("get_hotkey"), std::string::npos) << answer.json;
  EXPECT_NE(answer.json.find("not managed"), std::string::npos) << answer.json;
  EXPECT_EQ(answer.json.find("invalid args"), std::string::npos) << answer.json;

  // AppState comes before the page arguments in the row.
  Answer before_arguments = invoke(*app, "set_volume", "{}");
  // The {} body lacks both deviceId and volume, yet the state error is the one reported.
  EXPECT_NE(before_arguments.json.find("not managed"), std::string::npos) << before_arguments.json;

  // Commands without AppState in their row are unaffected.
  EXPECT_EQ(invoke(*app, "get_overlay_opacity", "{}").json, "0.85");
  EXPECT_TRUE(invoke(*app, "set_overlay_opacity", R"({"opacity":0.5})").ok);
}

}  // namespace
}  // namespace tavu::testing

/*
 * Tests the text form of AppConfig: serialize_app_config writes an indented JSON object with every
 * field in a fixed order, and deserialize_app_config reads that object, or a positional array,
 * back. read_ok turns a failed read into a test failure plus a default config, so the remaining
 * checks still run. The cases pin number formatting, string escaping, and exactly which inputs the
 * reader accepts or refuses.
 */
#include "lib/settings/app_config.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tavu {
namespace {

// The exact text for a default AppConfig; its key order is also the field order of the array form.
const char* const kDefaultText =
    "{\n"
    "  \"selected_device_id\": null,\n"
    "  \"hotkey\": null,\n"
    "  \"mute_sound_path\": null,\n"
    "  \"unmute_sound_path\": null,\n"
    "  \"ptt_enabled\": false,\n"
    "  \"mute_all_enabled\": false,\n"
    "  \"overlay_enabled\": false,\n"
    "  \"overlay_position_x\": null,\n"
    "  \"overlay_position_y\": null,\n"
    "  \"overlay_corner\": null,\n"
    "  \"overlay_opacity\": 0.85,\n"
    "  \"auto_mute_enabled\": false,\n"
    "  \"auto_mute_threshold\": 0.05,\n"
    "  \"auto_mute_delay\": 30000,\n"
    "  \"discord_rpc_enabled\": false,\n"
    "  \"overlay_icon_size\": 48.0,\n"
    "  \"overlay_shape\": \"circle\",\n"
    "  \"overlay_visualizer_type\": \"glow\",\n"
    "  \"overlay_border_color\": \"#22c55e\",\n"
    "  \"device_aliases\": {},\n"
    "  \"discord_custom_status\": \"Silence is golden\",\n"
    "  \"overlay_locked\": false\n"
    "}";

AppConfig read_ok(const std::string& text) {
  auto config = deserialize_app_config(text);
  EXPECT_TRUE(config.ok()) << text << ": " << (config.ok() ? "" : config.error());
  return config.ok() ? config.value() : AppConfig{};
}

TEST(AppConfigText, EmptyObjectWritesTheDefaultText) {
  // An empty object fills every field with its default, and reading the default text gives the
  // defaults back.
  EXPECT_EQ(serialize_app_config(read_ok("{}")), kDefaultText);
  EXPECT_EQ(read_ok("{}"), AppConfig{});
  EXPECT_EQ(read_ok(kDefaultText), AppConfig{});
}

TEST(AppConfigText, FloatForms) {
  struct Case {
    const char* name;
    AppConfig config;
    const char* line;
  };
  auto with = [](auto change) {
    AppConfig c;
    change(c);
    return c;
  };
  // Whole values keep a .0 and stay plain up to 1e15, switching to an exponent from 1e16 and, for
  // small values, from 1e-7; a NaN position becomes null, while NaN or infinity in a field that
  // cannot be null is written as that field's default.
  const Case cases[] = {
      {"1e16", with([](AppConfig& c) { c.overlay_position_x = 1e16; }), "\"overlay_position_x\": 1e16,"},
      {"1e15", with([](AppConfig& c) { c.overlay_position_x = 1e15; }), "\"overlay_position_x\": 1000000000000000.0,"},
      {"whole", with([](AppConfig& c) { c.overlay_position_y = -12.0; }), "\"overlay_position_y\": -12.0,"},
      {"nan position", with([](AppConfig& c) { c.overlay_position_y = std::nan(""); }),
       "\"overlay_position_y\": null,"},
      {"millionth", with([](AppConfig& c) { c.auto_mute_threshold = 0.000001f; }),
       "\"auto_mute_threshold\": 0.000001,"},
      {"ten-millionth", with([](AppConfig& c) { c.auto_mute_threshold = 1e-7f; }), "\"auto_mute_threshold\": 1e-7,"},
      {"opacity 1", with([](AppConfig& c) { c.overlay_opacity = 1; }), "\"overlay_opacity\": 1.0,"},
      {"negative zero", with([](AppConfig& c) { c.overlay_opacity = -0.0; }), "\"overlay_opacity\": -0.0,"},
      {"infinite threshold", with([](AppConfig& c) { c.auto_mute_threshold = INFINITY; }),
       "\"auto_mute_threshold\": 0.05,"},
      {"nan opacity", with([](AppConfig& c) { c.overlay_opacity = std::nan(""); }), "\"overlay_opacity\": 0.85,"},
      {"infinite size", with([](AppConfig& c) { c.overlay_icon_size = -INFINITY; }), "\"overlay_icon_size\": 48.0,"},
  };
  for (const auto& c : cases) {
    std::string text = serialize_app_config(c.config);
    EXPECT_NE(text.find(std::string("  ") + c.line), std::string::npos) << c.name << "\n" << text;
    // Every written text must read back, so no non-finite number reaches the file.
    EXPECT_TRUE(deserialize_app_config(text).ok()) << c.name;
  }
}

TEST(AppConfigText, StringsAndAliasesRoundTrip) {
  AppConfig c;
  c.discord_custom_status = "tab\there \"quoted\" back\\slash \x01 / \x7f ÄÖ 🎤";
  c.device_aliases = {{"id-1", "Desk \"mic\""}, {"{0.0.1.00000000}.{abc}", "Headset"}};
  c.hotkey = "Ctrl+Shift+M";
  std::string text = serialize_app_config(c);
  EXPECT_NE(text.find(R"("tab\there \"quoted\" back\\slash \u0001 / )"), std::string::npos) << text;
  // A non-empty alias map opens its own block indented by four spaces and closes at two.
  EXPECT_NE(text.find("\"device_aliases\": {\n    \""), std::string::npos) << text;
  EXPECT_NE(text.find("\n  },\n"), std::string::npos) << text;
  EXPECT_EQ(read_ok(text), c);
}

TEST(AppConfigText, ReaderAccepts) {
  struct Case {
    const char* text;
    void (*check)(const AppConfig&);
  };
  // Keys are case-sensitive and unknown keys are skipped whatever they hold; integers fill float
  // fields; 1e39 fits a double but is infinity as the 32-bit threshold and is kept; a repeated key
  // inside device_aliases keeps its last value; escapes and surrogate pairs decode to UTF-8.
  const Case cases[] = {
      {R"({"hotkey":"Ctrl+M"})", [](const AppConfig& c) { EXPECT_EQ(c.hotkey, "Ctrl+M"); }},
      {R"({"Hotkey":"Ctrl+M"})", [](const AppConfig& c) { EXPECT_EQ(c.hotkey, std::nullopt); }},
      {R"({"x":{"a":[1,{"b":null}]},"ptt_enabled":true,"y":[]})",
       [](const AppConfig& c) { EXPECT_TRUE(c.ptt_enabled); }},
      {R"({"auto_mute_threshold":1})", [](const AppConfig& c) { EXPECT_EQ(c.auto_mute_threshold, 1.0f); }},
      {R"({"auto_mute_threshold":1e39})", [](const AppConfig& c) { EXPECT_TRUE(std::isinf(c.auto_mute_threshold)); }},
      {R"({"overlay_opacity":1})", [](const AppConfig& c) { EXPECT_EQ(c.overlay_opacity, 1.0); }},
      // Too small for a 64-bit float: the nearest value, zero with the number's sign.
      {R"({"overlay_opacity":1e-400})", [](const AppConfig& c) { EXPECT_EQ(c.overlay_opacity, 0.0); }},
      {R"({"overlay_opacity":-1e-400})",
       [](const AppConfig& c) { EXPECT_TRUE(c.overlay_opacity == 0.0 && std::signbit(c.overlay_opacity)); }},
      {R"({"overlay_opacity":0.0000000001e-390})", [](const AppConfig& c) { EXPECT_EQ(c.overlay_opacity, 0.0); }},
      {R"({"overlay_icon_size":100e-402})", [](const AppConfig& c) { EXPECT_EQ(c.overlay_icon_size, 0.0); }},
      {R"({"overlay_position_x":1e-99999999999999999999999})",
       [](const AppConfig& c) { EXPECT_EQ(c.overlay_position_x, 0.0); }},
      {R"({"overlay_position_y":3e-324})",
       [](const AppConfig& c) { EXPECT_EQ(c.overlay_position_y, std::numeric_limits<double>::denorm_min()); }},
      {R"({"auto_mute_threshold":1e-400})", [](const AppConfig& c) { EXPECT_EQ(c.auto_mute_threshold, 0.0f); }},
      {R"({"overlay_position_x":null})", [](const AppConfig& c) { EXPECT_EQ(c.overlay_position_x, std::nullopt); }},
      {R"({"auto_mute_delay":18446744073709551615})",
       [](const AppConfig& c) { EXPECT_EQ(c.auto_mute_delay, UINT64_MAX); }},
      {R"({"device_aliases":{"a":"1","a":"2"}})", [](const AppConfig& c) { EXPECT_EQ(c.device_aliases.at("a"), "2"); }},
      {R"({"overlay_shape":"\u00e4\ud83c\udfa4\/"})", [](const AppConfig& c) { EXPECT_EQ(c.overlay_shape, "ä🎤/"); }},
      {" \t\r\n{}\n ", [](const AppConfig& c) { EXPECT_EQ(c, AppConfig{}); }},
      {R"([null,"F9",null,null,true,false,false,null,null,null])",
       [](const AppConfig& c) {
         // A ten-element array fills the first ten fields in key order, here hotkey and
         // ptt_enabled, and leaves the rest, such as opacity, at their defaults.
         EXPECT_EQ(c.hotkey, "F9");
         EXPECT_TRUE(c.ptt_enabled);
         EXPECT_EQ(c.overlay_opacity, 0.85);
       }},
  };
  for (const auto& c : cases) c.check(read_ok(c.text));
}

TEST(AppConfigText, ReaderRefuses) {
  // deep_ok, 126 arrays under the top object, reads; deep_skipped, one level deeper, is among the
  // refused texts even under an unknown key.
  std::string deep_skipped = "{\"x\":" + std::string(127, '[') + std::string(127, ']') + "}";
  std::string deep_ok = "{\"x\":" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_TRUE(deserialize_app_config(deep_ok).ok());
  // Refused: non-object tops, a byte-order mark, trailing text, a top-level key given twice, a
  // delay with fraction, exponent, sign or above UINT64_MAX, null or wrong types where no null is
  // allowed, numbers past a double's range even for the float threshold, raw tabs, lone
  // surrogates, bad escapes, 01, +1, NaN, 1., trailing commas, and arrays of nine or twenty-three
  // elements.
  const std::string cases[] = {
      "",
      "null",
      "\"text\"",
      "42",
      "\xEF\xBB\xBF{}",
      "{} x",
      "{}{}",
      R"({"hotkey":"a","hotkey":"b"})",
      R"({"hotkey":null,"hotkey":"b"})",
      R"({"auto_mute_delay":30000.0})",
      R"({"auto_mute_delay":3e4})",
      R"({"auto_mute_delay":-1})",
      R"({"auto_mute_delay":18446744073709551616})",
      R"({"overlay_opacity":null})",
      R"({"overlay_opacity":"0.5"})",
      R"({"overlay_position_x":1e400})",
      R"({"overlay_position_x":-1e99999999999999999999999})",
      R"({"overlay_icon_size":0.01e311})",
      R"({"auto_mute_threshold":1e400})",
      R"({"ptt_enabled":1})",
      R"({"ptt_enabled":null})",
      R"({"overlay_shape":null})",
      R"({"hotkey":5})",
      R"({"device_aliases":null})",
      R"({"device_aliases":[]})",
      R"({"device_aliases":{"a":1}})",
      "{\"hotkey\":\"a\tb\"}",
      R"({"hotkey":"\ud83c"})",
      R"({"hotkey":"\udfa4"})",
      R"({"hotkey":"\x"})",
      R"({"overlay_opacity":01})",
      R"({"overlay_opacity":+1})",
      R"({"overlay_opacity":NaN})",
      R"({"overlay_opacity":1.})",
      R"({"hotkey":"a",})",
      R"({"x":tru})",
      R"([null,"F9",null,null,true,false,false,null,null])",
      "[" + std::string(22, ' ') +
          "null,null,null,null,false,false,false,null,null,null,0.85,false,0.05,30000,"
          "false,48,\"circle\",\"glow\",\"#22c55e\",{},\"s\",false,false]",
      deep_skipped,
  };
  for (const auto& text : cases) EXPECT_FALSE(deserialize_app_config(text).ok()) << text;
}

TEST(AppConfigText, ArrayFormOfAllFields) {
  // All twenty-two fields in key order; the positions and the delay are written as integers and
  // still read.
  auto full = read_ok(
      "[\"dev\",\"F9\",\"/a.wav\",null,true,true,true,10,20,\"tl\",0.5,true,0.1,1000,true,64,"
      "\"square\",\"pulse\",\"#fff\",{\"dev\":\"Mic\"},\"busy\",true]");
  EXPECT_EQ(full.selected_device_id, "dev");
  EXPECT_EQ(full.overlay_position_y, 20.0);
  EXPECT_EQ(full.auto_mute_delay, 1000u);
  EXPECT_EQ(full.device_aliases.at("dev"), "Mic");
  EXPECT_TRUE(full.overlay_locked);
}

}  // namespace
}  // namespace tavu

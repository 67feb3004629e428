// Hotkey, push-to-talk, mute-all and sound commands, and the poisoned-lock rule.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "audio/sound/sound_player.h"
#include "unit/commands/command_fixture.h"

namespace tavu::testing {
namespace {

// Builds a Shortcut from a modifier mask and a key name.
framework::Shortcut shortcut(uint32_t modifiers, std::string key) { return {modifiers, std::move(key)}; }

class HotkeyCommandsTest : public CommandTest {
 protected:
  // nlohmann builds the argument object, so quotes or backslashes in the text are escaped
  // properly.
  Answer set_hotkey(const std::string& text) {
    return call("set_hotkey", nlohmann::json{{"shortcutStr", text}}.dump());
  }
  std::vector<framework::Shortcut> registered() { return app->shortcuts.registered(); }

  // What "Ctrl+M" is expected to parse to; it is compared against the fake shortcut registry.
  const framework::Shortcut ctrl_m = shortcut(framework::kModControl, "M");
};

// Each set replaces the previous shortcut: after "Alt+F9" the registry holds that one shortcut
// only, not two.
TEST_F(HotkeyCommandsTest, SetRegistersStoresAndSaves) {
  ASSERT_TRUE(set_hotkey("Ctrl+M").ok);
  EXPECT_EQ(registered(), std::vector{ctrl_m});
  EXPECT_EQ(call("get_hotkey").json, "\"Ctrl+M\"");
  EXPECT_EQ(saved().hotkey, "Ctrl+M");

  ASSERT_TRUE(set_hotkey("Alt+F9").ok);
  EXPECT_EQ(registered(), std::vector{shortcut(framework::kModAlt, "F9")});
  EXPECT_EQ(saved().hotkey, "Alt+F9");
}

// Setting identical text is not skipped. The log shows the old shortcut unregistered first and
// then registered again, in that order.
TEST_F(HotkeyCommandsTest, SettingTheSameTextRegistersItAgain) {
  ASSERT_TRUE(set_hotkey("Ctrl+M").ok);
  app->log->clear();
  ASSERT_TRUE(set_hotkey("Ctrl+M").ok);
  EXPECT_EQ(app->log->matching("shortcut"),
            (std::vector<std::string>{"shortcut unregister Ctrl+M", "shortcut register Ctrl+M"}));
  EXPECT_EQ(registered(), std::vector{ctrl_m});
}

// Empty text clears the hotkey in the registry, state and settings. Text made of spaces is not
// treated as empty; it goes to the parser and is refused.
TEST_F(HotkeyCommandsTest, EmptyTextClearsButSpacesAreNotEmpty) {
  ASSERT_TRUE(set_hotkey("Ctrl+M").ok);
  ASSERT_TRUE(set_hotkey("").ok);
  EXPECT_TRUE(registered().empty());
  EXPECT_EQ(call("get_hotkey").json, "null");
  EXPECT_EQ(saved().hotkey, std::nullopt);

  Answer spaces = set_hotkey("   ");
  EXPECT_FALSE(spaces.ok);
  // rfind with position 0 succeeds only at index 0, so this is a starts-with check.
  EXPECT_EQ(spaces.json.rfind("\"Invalid hotkey format: ", 0), 0u) << spaces.json;
}

// Alt+K is marked as taken in the fake registry, so one case fails in parsing and the other in
// registering. Either way, Ctrl+M stays registered, stored and saved.
TEST_F(HotkeyCommandsTest, AFailedChangeKeepsTheOldShortcutWorking) {
  app->shortcuts.taken = {shortcut(framework::kModAlt, "K")};
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ctrl+Nope", "\"Invalid hotkey format: Unknown key: Nope\""},
      {"Alt+K", "\"Failed to register hotkey: shortcut Alt+K is already taken\""},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(set_hotkey("Ctrl+M").ok);
    Answer failed = set_hotkey(text);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.json, error);
    EXPECT_EQ(registered(), std::vector{ctrl_m});
    EXPECT_EQ(call("get_hotkey").json, "\"Ctrl+M\"");
    EXPECT_EQ(saved().hotkey, "Ctrl+M");
  }
}

// When the stored text cannot be parsed, set_hotkey skips unregistering it, logs no unregister
// line, and registers the new shortcut anyway.
TEST_F(HotkeyCommandsTest, AStoredTextThatNoLongerParsesIsNotUnregistered) {
  {
    auto hotkey = state->hotkey.lock();
    **hotkey = "Ctrl+Broken!";
  }
  ASSERT_TRUE(set_hotkey("Ctrl+M").ok);
  EXPECT_TRUE(app->log->matching("shortcut unregister").empty());
  EXPECT_EQ(registered(), std::vector{ctrl_m});

  // And a failure then has nothing to restore.
  {
    auto hotkey = state->hotkey.lock();
    **hotkey = "Ctrl+Broken!";
  }
  (void)app->shortcuts.unregister_shortcut(ctrl_m);
  EXPECT_FALSE(set_hotkey("Nope+M").ok);
  EXPECT_TRUE(registered().empty());
}

// Each row pairs a command pair with a reference to its guarded state flag and a pointer to the
// matching AppConfig field. One loop can then set each flag true and then false, checking all
// three views every time.
TEST_F(HotkeyCommandsTest, FlagsAreKeptInStateAndSettings) {
  struct Flag {
    const char* setter;
    const char* getter;
    Guarded<bool>& in_state;
    bool AppConfig::*in_settings;
  };
  for (const Flag& flag :
       {Flag{"set_ptt_enabled", "get_ptt_enabled", state->ptt_enabled, &AppConfig::ptt_enabled},
        Flag{"set_mute_all_enabled", "get_mute_all_enabled", state->mute_all_enabled, &AppConfig::mute_all_enabled}}) {
    SCOPED_TRACE(flag.setter);
    for (bool value : {true, false}) {
      ASSERT_TRUE(call(flag.setter, value ? R"({"enabled":true})" : R"({"enabled":false})").ok);
      EXPECT_EQ(**flag.in_state.lock(), value);
      EXPECT_EQ(saved().*flag.in_settings, value);
      EXPECT_EQ(call(flag.getter).json, value ? "true" : "false");
    }
  }
}

// in_player is a pointer to the player's path getter, so one loop covers the mute and unmute
// sounds. The path need not exist, and null clears it in the player and the settings.
TEST_F(HotkeyCommandsTest, SoundPathsAreKeptByThePlayerAndInSettings) {
  struct Sound {
    const char* setter;
    const char* getter;
    std::optional<std::string> (*in_player)(audio::SoundPlayer&);
    std::optional<std::string> AppConfig::*in_settings;
  };
  for (const Sound& sound :
       {Sound{"set_mute_sound", "get_mute_sound", audio::get_mute_sound_path, &AppConfig::mute_sound_path},
        Sound{"set_unmute_sound", "get_unmute_sound", audio::get_unmute_sound_path, &AppConfig::unmute_sound_path}}) {
    SCOPED_TRACE(sound.setter);
    ASSERT_TRUE(call(sound.setter, R"({"path":"/sounds/missing.ogg"})").ok);
    EXPECT_EQ(sound.in_player(*state->sound_player), "/sounds/missing.ogg");
    EXPECT_EQ(saved().*sound.in_settings, "/sounds/missing.ogg");
    EXPECT_EQ(call(sound.getter).json, "\"/sounds/missing.ogg\"");

    ASSERT_TRUE(call(sound.setter, R"({"path":null})").ok);
    EXPECT_EQ(sound.in_player(*state->sound_player), std::nullopt);
    EXPECT_EQ(saved().*sound.in_settings, std::nullopt);
    EXPECT_EQ(call(sound.getter).json, "null");
  }
}

// After the file is edited by hand, the getter still answers the player's path, so it does not
// reread settings.
TEST_F(HotkeyCommandsTest, SoundGettersReadThePlayerNotTheFile) {
  ASSERT_TRUE(call("set_mute_sound", R"({"path":"/a.wav"})").ok);
  AppConfig edited = saved();
  edited.mute_sound_path = "/edited-by-hand.wav";
  ASSERT_TRUE(save_config(edited, *app).ok());
  EXPECT_EQ(call("get_mute_sound").json, "\"/a.wav\"");
}

struct LockedCommand {
  const char* command;
  const char* args;
};

// Each check poisons one more guarded value, and the earlier ones stay poisoned. Both the getter
// and the setter of every value must answer "Failed to lock state". In the end no settings file
// was written, no shortcut registered and no window operation logged.
TEST_F(CommandTest, APoisonedStateLockFailsItsCommandsAndChangesNothing) {
  // Generic lambda, so one body serves the differently typed guarded members.
  auto check = [&](auto& guarded, std::vector<LockedCommand> commands) {
    poison(guarded);
    for (const auto& c : commands) {
      SCOPED_TRACE(c.command);
      Answer answer = call(c.command, c.args);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.json, "\"Failed to lock state\"");
    }
  };
  check(state->selected_device, {{"get_selected_device", "{}"}, {"set_selected_device", R"({"deviceId":"mic-b"})"}});
  check(state->hotkey, {{"get_hotkey", "{}"}, {"set_hotkey", R"({"shortcutStr":"Ctrl+M"})"}});
  check(state->ptt_enabled, {{"get_ptt_enabled", "{}"}, {"set_ptt_enabled", R"({"enabled":true})"}});
  check(state->mute_all_enabled, {{"get_mute_all_enabled", "{}"}, {"set_mute_all_enabled", R"({"enabled":true})"}});
  check(state->overlay_enabled, {{"get_overlay_enabled", "{}"}, {"set_overlay_enabled", R"({"enabled":true})"}});
  check(state->overlay_locked, {{"toggle_lock_overlay", "{}"}, {"set_overlay_passthrough", R"({"enabled":true})"}});
  EXPECT_FALSE(settings_written());
  EXPECT_TRUE(app->shortcuts.registered().empty());
  EXPECT_TRUE(app->log->matching("window").empty());
}

}  // namespace
}  // namespace tavu::testing

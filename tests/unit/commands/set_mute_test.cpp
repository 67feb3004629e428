// set_mute through the dispatcher: the whole notification of the mute controller, with a real
// (silent) audio output for the feedback sound.
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/sound/audio_output.h"
#include "unit/commands/command_fixture.h"

namespace tavu::testing {
namespace {

using SetMuteTest = CommandTest;

TEST_F(SetMuteTest, SetMuteChangesOnlyTheGivenDeviceAndNotifiesEvenWithoutChange) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  auto output = audio::open_default_output();
  ASSERT_TRUE(output) << output.error();
  state->sound_player->output_handle = *output;
  {
    auto mute_all = state->mute_all_enabled.lock();
    **mute_all = true;
  }

  ASSERT_TRUE(call("set_mute", R"({"deviceId":"mic-a","muted":true})").ok);
  EXPECT_TRUE(audio->device("mic-a").is_muted);
  EXPECT_TRUE(audio->device("mic-b").is_muted);  // as it was
  ASSERT_TRUE(call("set_mute", R"({"deviceId":"mic-a","muted":true})").ok);
  EXPECT_EQ(app->log->matching("emit mic-status-changed null").size(), 2u);

  Answer failed = call("set_mute", R"({"deviceId":"nope","muted":false})");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, "\"Element not found. (0x80070490)\"");
  EXPECT_EQ(app->log->matching("emit mic-status-changed").size(), 2u);
}

}  // namespace
}  // namespace tavu::testing

/*
 * Checks the mute and unmute sound paths kept in a SoundPlayer, including how they behave once
 * their lock is poisoned. kAccessors pairs each direction's free getter and setter with a member
 * pointer to the Guarded cell behind it, so one test body covers both directions.
 */
#include "audio/sound/sound_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "support/test_home.h"

namespace tavu::audio {
namespace {

using SoundCell = Guarded<ChosenSound>;

struct Accessors {
  const char* direction;
  std::optional<std::string> (*get)(SoundPlayer&);
  void (*set)(SoundPlayer&, std::optional<std::string>);
  // A member pointer, so poison can reach the cell of whichever direction is under test.
  SoundCell SoundPlayer::*cell;
};

const Accessors kAccessors[] = {
    {"mute", &get_mute_sound_path, &set_mute_sound_path, &SoundPlayer::mute_sound},
    {"unmute", &get_unmute_sound_path, &set_unmute_sound_path, &SoundPlayer::unmute_sound},
};

// Throws while the cell's lock is held, so the guard is released during unwinding; the test below
// shows the cell then behaves as poisoned.
void poison(SoundCell& cell) {
  try {
    auto lock = cell.lock();
    throw std::runtime_error("unwinding while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

TEST(SoundPaths, StartEmptyAndKeepWhatIsSet) {
  for (const auto& a : kAccessors) {
    SCOPED_TRACE(a.direction);
    SoundPlayer player;
    EXPECT_EQ(a.get(player), std::nullopt);
    a.set(player, "/sounds/a.wav");
    EXPECT_EQ(a.get(player), "/sounds/a.wav");
    // An empty string is stored and read back as a value, distinct from nullopt.
    a.set(player, "");
    EXPECT_EQ(a.get(player), "");
    a.set(player, std::nullopt);
    EXPECT_EQ(a.get(player), std::nullopt);
  }
}

TEST(SoundPaths, DirectionsAreSeparate) {
  SoundPlayer player;
  set_mute_sound_path(player, "/m.wav");
  EXPECT_EQ(get_unmute_sound_path(player), std::nullopt);
  set_unmute_sound_path(player, "/u.wav");
  EXPECT_EQ(get_mute_sound_path(player), "/m.wav");
  EXPECT_EQ(get_unmute_sound_path(player), "/u.wav");
}

TEST(SoundPaths, PoisonedLockReadsAsNoneAndSkipsSetting) {
  for (const auto& a : kAccessors) {
    SCOPED_TRACE(a.direction);
    SoundPlayer player;
    a.set(player, "/before.wav");
    // After poisoning, the earlier path reads as nullopt, and the later set leaves it that way.
    poison(player.*a.cell);
    EXPECT_EQ(a.get(player), std::nullopt);
    a.set(player, "/after.wav");
    EXPECT_EQ(a.get(player), std::nullopt);
  }
}

// With no output and a path to a missing file, both calls must simply return, and the stored path
// stays as it was set.
TEST(PlayMuteFeedback, WithoutAnOutputPlaysNothingAndReturns) {
  SoundPlayer player;
  set_mute_sound_path(player, "/no/such/file.wav");
  play_mute_feedback(player, true);
  play_mute_feedback(player, false);
  EXPECT_EQ(get_mute_sound_path(player), "/no/such/file.wav");
}

}  // namespace
}  // namespace tavu::audio

// The output on a private sound server: a stream for each sound while it plays and none
// otherwise, and no output at all on a server without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "audio/sound/audio_output.h"
#include "audio/sound/decoded_sound.h"
#include "support/process.h"
#include "support/pulse_server.h"

namespace tavu::audio {
namespace {

using namespace std::chrono_literals;

class OutputStreams : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, value] : server_.client_env()) setenv(name.c_str(), value.c_str(), 1);
  }

  // One line per sink input in pactl's short listing, so the newline count is the number of open
  // streams.
  size_t streams() const {
    const std::string listing = server_.pactl({"list", "short", "sink-inputs"});
    return static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n'));
  }

  testing::PulseServer server_;
};

TEST_F(OutputStreams, EachSoundHasAStreamUntilItHasPlayed) {
  auto output = open_default_output();
  ASSERT_TRUE(output.ok()) << output.error();
  // Opening the output alone creates no stream.
  EXPECT_EQ(streams(), 0u);
  // One decoded sound is shared by both plays in each round.
  const auto sound = std::make_shared<const DecodedSound>(make_sine_tone(440.0f, 48000, 100, 0.1f));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE((*output)->play(sound).ok());
    ASSERT_TRUE((*output)->play(sound).ok());
    // Two plays of the same sound at once count as two sounds playing.
    EXPECT_EQ((*output)->playing(), 2u);
    EXPECT_TRUE(testing::wait_until([&] { return (*output)->playing() == 0; }, 60s)) << "the sounds never ended";
    // Both streams must close once their sounds end. The second round shows streams open again for
    // new sounds.
    EXPECT_TRUE(testing::wait_until([&] { return streams() == 0; }, 60s)) << "their streams stay open";
  }
}

TEST(DefaultOutput, ServerWithoutASinkHasNone) {
  testing::PulseServer server({.microphones = false});
  for (const auto& [name, value] : server.client_env()) setenv(name.c_str(), value.c_str(), 1);
  // Unloads the null sink module, so the server has no sink to open. open_default_output then
  // fails with the server's error text.
  server.pactl({"unload-module", "module-null-sink"});
  auto output = open_default_output();
  ASSERT_FALSE(output.ok());
  EXPECT_EQ(output.error(), "No such entity (0x00000005)");
}

}  // namespace
}  // namespace tavu::audio

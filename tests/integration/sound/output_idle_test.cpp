// The output on a private sound server: its stream is closed while nothing plays and opened
// again for the next sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "audio/sound/audio_output.h"
#include "support/process.h"
#include "support/pulse_server.h"

namespace tavu::audio {
namespace {

using namespace std::chrono_literals;

// A short silent sound that notes when it has been played to its end.
class Marker : public Source {
 public:
  // Holds a reference to the caller's flag, so that flag must outlive the marker, and that wait
  // loops on.
  explicit Marker(std::atomic<bool>& played) : played_(played) {}
  uint16_t channels() const override { return 1; }
  uint32_t sample_rate() const override { return 48000; }
  // Hands out zeros until 4800 samples have gone, then sets the flag once the last ones are handed
  // out. After that each call returns 0 samples.
  size_t read(std::span<float> out) override {
    const size_t n = std::min(out.size(), remaining_);
    std::fill_n(out.begin(), n, 0.0f);
    remaining_ -= n;
    if (remaining_ == 0) played_ = true;
    return n;
  }

 private:
  std::atomic<bool>& played_;
  // 4800 mono samples at 48000 Hz is 0.1 s of silence.
  size_t remaining_ = 4800;
};

class OutputIdle : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, value] : server_.client_env()) setenv(name.c_str(), value.c_str(), 1);
    // Picks SDL's PulseAudio driver, keeping the output on the private server set up through
    // client_env.
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
  }

  size_t streams() const {
    const std::string listing = server_.pactl({"list", "short", "sink-inputs"});
    // pactl prints one line per sink input, so the newline count is the number of open streams,
    // and an empty listing gives 0.
    return static_cast<size_t>(std::count(listing.begin(), listing.end(), '\n'));
  }

  void play(AudioOutput& output, std::atomic<bool>& played) {
    auto sink = output.new_sink();
    ASSERT_TRUE(sink.ok()) << sink.error();
    sink->append(std::make_unique<Marker>(played));
    sink->detach();
  }

  testing::PulseServer server_;
};

TEST_F(OutputIdle, ClosesItsStreamWhileNothingPlaysAndOpensItForTheNextSound) {
  auto output = open_default_output(500ms);
  ASSERT_TRUE(output.ok()) << output.error();
  // Even before anything plays, the output must hold no open stream.
  ASSERT_TRUE(testing::wait_until([&] { return streams() == 0; }, 60s)) << "the idle stream stays open";

  // Two rounds show that the stream closes again after the second sound too, not only after the
  // first.
  for (int round = 0; round < 2; ++round) {
    std::atomic<bool> played{false};
    play(**output, played);
    EXPECT_TRUE(testing::wait_until([&] { return played.load(); }, 60s)) << "round " << round;
    EXPECT_TRUE(testing::wait_until([&] { return streams() == 0; }, 60s)) << "round " << round;
  }
}

}  // namespace
}  // namespace tavu::audio

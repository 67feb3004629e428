// Feedback sounds played on a private sound server, recorded from the monitor of its default
// output: the tests read back what the server played.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>

#include "audio/sound/sound_player.h"
#include "support/process.h"
#include "support/pulse_server.h"
#include "support/sound_samples.h"
#include "support/test_home.h"

namespace tavu::audio {
namespace {

using namespace std::chrono_literals;

// Holds what the monitor recorded, as interleaved samples plus the layout needed to read them. For
// two channels, sample i of channel c sits at index 2 * i + c. channel() splits out one channel
// through testing::channel_of. seconds() turns a frame count into time at `rate`: 7200 frames at
// 48000 Hz give 0.150 s, the tone length that expect_tone checks.
struct Recording {
  uint16_t channels = 0;
  uint32_t rate = 0;
  std::vector<float> samples;  // interleaved

  std::vector<float> channel(uint16_t c) const { return testing::channel_of(samples, channels, c); }
  double seconds(size_t frames) const { return static_cast<double>(frames) / rate; }
};

// What the default output "speakers" plays, from its monitor, as 32-bit float stereo at 48 kHz.
class SpeakerRecording {
 public:
  // The same two constants go into the parec arguments, so the raw bytes come back in exactly the
  // layout that samples() and Recording assume.
  static constexpr uint16_t kChannels = 2;
  static constexpr uint32_t kRate = 48000;

  // Starts parec as a child process that records the monitor of the "speakers" sink on the private
  // server, as raw float32le at 10 ms latency. Its log goes under the server's log directory, and
  // everything it records builds up in the child's standard output.
  explicit SpeakerRecording(const testing::PulseServer& server)
      : recorder_({"parec", "--server=" + server.address(), "--device=speakers.monitor", "--raw", "--format=float32le",
                   "--channels=" + std::to_string(kChannels), "--rate=" + std::to_string(kRate), "--latency-msec=10"},
                  server.log_dir("parec")) {}

  // Returns the whole recording from its start on every call, so callers cut away what they do not
  // want.
  std::vector<float> samples() const {
    const std::string bytes = recorder_.standard_output();
    // Trims to whole floats and then to whole frames, so a partial write at the end cannot shift
    // the channels. For example, 27 bytes give 6 floats, that is 3 stereo frames, and 6 samples.
    std::vector<float> samples(bytes.size() / sizeof(float) / kChannels * kChannels);
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
  }

 private:
  testing::ChildProcess recorder_;
};

class FeedbackSound : public ::testing::Test {
 protected:
  void SetUp() override {
    // Exports the private server's client environment before the test body runs, so
    // open_default_output in record() connects to this server and its "speakers" sink.
    for (const auto& [name, value] : server_.client_env()) setenv(name.c_str(), value.c_str(), 1);
  }

  // Records the default output, lets `play` use a player on it, waits until the output has
  // played something and then `quiet` of silence, and answers what was played from the first
  // sound on.
  Recording record(const std::function<void(SoundPlayer&, const std::function<bool()>&)>& play,
                   std::chrono::milliseconds quiet = 300ms) {
    // Recording starts before the player exists, so the first sound is caught from its beginning.
    SpeakerRecording speakers(server_);
    // A null sink renders in large blocks until a low-latency reader has read it for a while.
    const size_t settled = SpeakerRecording::kRate * SpeakerRecording::kChannels * 2;
    EXPECT_TRUE(testing::wait_until([&] { return speakers.samples().size() > settled; }, 60s))
        << "the recording never started";
    // Marks where the measured part begins. from_start drops everything before it. Since samples()
    // returns whole frames, `start` is a multiple of the channel count and channel alignment is
    // kept.
    const size_t start = speakers.samples().size();
    auto from_start = [&] {
      auto samples = speakers.samples();
      samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(start));
      return samples;
    };

    auto output = open_default_output();
    EXPECT_TRUE(output.ok()) << (output.ok() ? "" : output.error());
    // With no output the test has already failed. The empty Recording has 0 channels, which
    // expect_tone's ASSERT_GT catches and which listen turns into an all-zero Heard.
    if (!output.ok()) return {};
    auto player = std::make_shared<SoundPlayer>(*output);
    Recording recording{SpeakerRecording::kChannels, SpeakerRecording::kRate, {}};

    // True once any audible span shows up after `start`. It is handed to `play`, so a test can
    // wait until its first sound is actually heard.
    auto has_started = [&] { return testing::audible_span(from_start()).has_value(); };
    play(*player, has_started);

    // For the default 300 ms: 48000 × 300 / 1000 = 14400 frames, × 2 channels = 28800 floats of
    // trailing silence needed.
    const auto quiet_samples = static_cast<size_t>(recording.rate * quiet.count() / 1000) * recording.channels;
    // Finished only when an audible span exists and more than quiet_samples floats follow its last
    // sample, that is, once the sound has ended and been followed by silence.
    const bool played = testing::wait_until(
        [&] {
          const auto samples = from_start();
          const auto span = testing::audible_span(samples);
          return span && samples.size() - span->last > quiet_samples;
        },
        60s);
    EXPECT_TRUE(played) << "the output never played a sound followed by silence";
    // Read once more after the wait, so the result holds the whole sound and its trailing silence.
    recording.samples = from_start();
    return recording;
  }

  // For tests that never need has_started: wraps `play` and ignores the second argument.
  Recording record(const std::function<void(SoundPlayer&)>& play) {
    return record([&](SoundPlayer& player, const std::function<bool()>&) { play(player); });
  }

  // Writes a 0.25 s sine of `frequency` at peak 0.5 under `name` in the temp dir. The tests below
  // expect these two values back as the length and peak they hear. `format` is a libsndfile format
  // code.
  std::filesystem::path sound_file(const char* name, int format, uint32_t rate, uint16_t channels, double frequency) {
    const auto path = dir_.path() / name;
    testing::write_sound_file(path, format, rate, channels, testing::sine_wave(frequency, rate, channels, 0.25, 0.5f));
    return path;
  }

  testing::PulseServer server_;
  testing::TempDir dir_;
};

// Summary of the audible part of one channel. All fields stay zero when nothing was audible, so a
// silent recording fails every EXPECT_NEAR with visible zeros.
struct Heard {
  double seconds = 0.0;
  double frequency = 0.0;
  float peak = 0.0f;
};

// Takes one channel and finds its audible span. It measures that span's length, frequency and
// peak. With no span it returns the zeroed Heard.
Heard listen(const Recording& recording, uint16_t channel = 0) {
  const auto mono = recording.channel(channel);
  const auto span = testing::audible_span(mono);
  if (!span) return {};
  return Heard{recording.seconds(span->length()), testing::frequency_of(mono, span->first, span->last, recording.rate),
               testing::peak(mono, span->first, span->last)};
}

// Checks the built-in tone on every channel: frequency within 1% (800 Hz allows ±8 Hz), 0.150 s
// within 2 ms, and peak 0.2.
void expect_tone(const Recording& recording, double frequency) {
  // Without this guard a failed record() with 0 channels would run the loop zero times and pass.
  ASSERT_GT(recording.channels, 0);
  for (uint16_t c = 0; c < recording.channels; ++c) {
    SCOPED_TRACE(::testing::Message() << "channel " << c);
    const Heard heard = listen(recording, c);
    EXPECT_NEAR(heard.frequency, frequency, frequency * 0.01);
    EXPECT_NEAR(heard.seconds, 0.150, 0.002);
    EXPECT_NEAR(heard.peak, 0.2f, 0.002f);
  }
}

TEST_F(FeedbackSound, WithoutPathPlaysTheToneOfTheNewState) {
  struct Case {
    bool muted;
    double frequency;
  };
  // Without a sound path, muting plays 400 Hz and unmuting plays 800 Hz. Each case records on a
  // fresh output and recorder.
  for (const auto& c : {Case{true, 400.0}, Case{false, 800.0}}) {
    SCOPED_TRACE(c.muted ? "muted" : "unmuted");
    expect_tone(record([&](SoundPlayer& player) { play_mute_feedback(player, c.muted); }), c.frequency);
  }
}

// Each file's extension names a different format from its content, so the case passes only if the
// player detects the format from the data itself.
TEST_F(FeedbackSound, PlaysFilesRecognisedByContent) {
  struct Case {
    const char* misleading_name;
    int format;
    uint32_t rate;
    uint16_t channels;
    double frequency;
    float tolerance;
  };
  // The lossy Vorbis and MP3 cases get a looser peak tolerance, 0.05, than the lossless WAV and
  // FLAC ones.
  const Case cases[] = {
      {"mute.mp3", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 440.0, 0.01f},
      {"mute.wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 22050, 1, 600.0, 0.01f},
      {"mute.flac", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, 1000.0, 0.05f},
      {"mute.ogg", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1, 500.0, 0.05f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.misleading_name);
    const auto path = sound_file(c.misleading_name, c.format, c.rate, c.channels, c.frequency);
    const Heard heard = listen(record([&](SoundPlayer& player) {
      set_mute_sound_path(player, path.string());
      play_mute_feedback(player, true);
    }));
    EXPECT_NEAR(heard.frequency, c.frequency, c.frequency * 0.01);
    // The length window of ±30 ms is wider than the tone's 2 ms.
    EXPECT_NEAR(heard.seconds, 0.25, 0.03);
    EXPECT_NEAR(heard.peak, 0.5f, c.tolerance);
  }
}

TEST_F(FeedbackSound, UnplayablePathFallsBackToTheTone) {
  testing::write_file(dir_.path() / "readme.wav", "Not a sound at all, just words.\n");
  std::filesystem::create_directories(dir_.path() / "folder.mp3");
  // Four paths that cannot be played: a missing file, the empty string, a text file named .wav and
  // a directory named .mp3. Each must fall back to the 800 Hz unmute tone.
  for (const std::string& path : {(dir_.path() / "missing.wav").string(), std::string(),
                                  (dir_.path() / "readme.wav").string(), (dir_.path() / "folder.mp3").string()}) {
    SCOPED_TRACE(path);
    expect_tone(record([&](SoundPlayer& player) {
                  set_unmute_sound_path(player, path);
                  play_mute_feedback(player, false);
                }),
                800.0);
  }
}

TEST_F(FeedbackSound, EachDirectionUsesItsOwnPath) {
  // ".bin" names no sound format, so this file too is recognised by content.
  const auto path = sound_file("beep.bin", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1, 300.0);
  const Heard muted = listen(record([&](SoundPlayer& player) {
    set_mute_sound_path(player, path.string());
    play_mute_feedback(player, true);
  }));
  // 3 Hz is 1% of 300 Hz.
  EXPECT_NEAR(muted.frequency, 300.0, 3.0);
  // The mute path is set again here, yet unmuting still plays its own tone, because the mute path
  // does not affect the unmute direction.
  expect_tone(record([&](SoundPlayer& player) {
                set_mute_sound_path(player, path.string());
                play_mute_feedback(player, false);
              }),
              800.0);
}

TEST_F(FeedbackSound, PathSetToNoneGivesTheToneAgain) {
  const auto path = sound_file("beep.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 300.0);
  expect_tone(record([&](SoundPlayer& player) {
                set_mute_sound_path(player, path.string());
                // Clearing the path after setting it brings back the 400 Hz mute tone.
                set_mute_sound_path(player, std::nullopt);
                play_mute_feedback(player, true);
              }),
              400.0);
}

// The file is read when it is set: what plays is what it held then, whatever became of it since.
TEST_F(FeedbackSound, PlaysTheFileAsItWasWhenSet) {
  const auto path = dir_.path() / "mute.wav";
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const Case cases[] = {
      {"rewritten", [&] { sound_file("mute.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 900.0); }},
      {"removed", [&] { std::filesystem::remove(path); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh 300 Hz file. This is needed because "rewritten" leaves a 900
    // Hz file behind for "removed".
    sound_file("mute.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 1, 300.0);
    const Heard heard = listen(record([&](SoundPlayer& player) {
      set_mute_sound_path(player, path.string());
      c.change();
      play_mute_feedback(player, true);
    }));
    // Hearing 300 Hz after the file was rewritten to 900 Hz or removed shows the content was read
    // at set_mute_sound_path, not at play time.
    EXPECT_NEAR(heard.frequency, 300.0, 3.0);
    EXPECT_NEAR(heard.seconds, 0.25, 0.03);
  }
}

// The mute sound is a long file, so the unmute tone starts while it plays however slowly this
// thread runs. Mixed, the two add up past either one's peak; queued, the peak stays the file's.
TEST_F(FeedbackSound, QuickSuccessionMixesInsteadOfQueueing) {
  const auto path = dir_.path() / "long.wav";
  // A 2 s sine at peak 0.3. The unmute tone peaks at 0.2, so mixed the two reach up to 0.5, while
  // either one alone stays at or below 0.3.
  testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                            testing::sine_wave(300.0, 48000, 1, 2.0, 0.3f));
  struct Case {
    const char* name;
    bool wait_until_audible;
  };
  for (const auto& c : {Case{"one right after the other", false}, Case{"the second once the first is heard", true}}) {
    SCOPED_TRACE(c.name);
    const Heard heard = listen(record([&](SoundPlayer& player, const std::function<bool()>& has_started) {
      set_mute_sound_path(player, path.string());
      play_mute_feedback(player, true);
      // Bounds the wait at 10 s if the first sound is never heard. The unmute tone then plays
      // anyway and the checks below judge the result.
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (c.wait_until_audible && !has_started() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
      }
      play_mute_feedback(player, false);
    }));
    // Above 0.4 is only reachable when the 0.3 file and the 0.2 tone overlap. 0.5 is their sum
    // when the peaks coincide.
    EXPECT_GT(heard.peak, 0.4f);
    EXPECT_LE(heard.peak, 0.5f);
    // The 0.15 s tone lies inside the 2 s file, so the audible span stays about the file's length.
    EXPECT_NEAR(heard.seconds, 2.0, 0.2);
  }
}

}  // namespace
}  // namespace tavu::audio

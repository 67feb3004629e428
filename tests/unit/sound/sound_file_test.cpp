/*
 * Checks decode_sound_file against real files written with the test helpers. Each format is saved
 * under a name whose extension belongs to another format, so a pass shows detection by content.
 * The decoded channels, rate, audible length, pitch and peak are then compared with what was
 * written. Further cases cover MP3 behind an ID3v2 tag, the kMaxSoundSamples cap, inputs that are
 * not sound, and FIFO or device paths.
 */
#include "audio/sound/sound_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "support/process.h"
#include "support/sound_samples.h"
#include "support/test_home.h"

namespace tavu::audio {
namespace {

// One round-trip case: the libsndfile format to write, the misleading file name, and the rate,
// channel count and tone frequency expected back.
struct Format {
  const char* kind;
  int format;
  const char* misleading_name;
  uint32_t rate;
  uint16_t channels;
  double frequency;
  float tolerance;  // lossy formats change the samples a little
};

// Every name carries another format's extension, or none at all, so a decoder that guessed by
// extension would fail each row.
const Format kFormats[] = {
    {"WAV", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "click.mp3", 44100, 2, 440.0, 0.01f},
    {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "click.wav", 22050, 1, 600.0, 0.01f},
    {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "click.flac", 48000, 1, 1000.0, 0.05f},
    {"MP3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "click.ogg", 44100, 1, 500.0, 0.05f},
    {"MP3 without extension", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "click", 48000, 2, 700.0, 0.05f},
};

TEST(DecodeSoundFile, RecognisesFormatsByContent) {
  testing::TempDir dir;
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.kind);
    // The tone lasts 0.3 s at amplitude 0.5, and only channel 0 is measured. Measuring the span
    // above 0.01 keeps silence that lossy encoders add around the tone out of the length and pitch
    // checks.
    const auto path = dir.path() / f.misleading_name;
    testing::write_sound_file(path, f.format, f.rate, f.channels,
                              testing::sine_wave(f.frequency, f.rate, f.channels, 0.3, 0.5f));
    auto sound = decode_sound_file(path.string());
    ASSERT_TRUE(sound.ok()) << sound.error();
    EXPECT_EQ(sound->channels, f.channels);
    EXPECT_EQ(sound->sample_rate, f.rate);
    const auto left = testing::channel_of(sound->samples, f.channels, 0);
    const auto span = testing::audible_span(left, 0.01f);
    ASSERT_TRUE(span.has_value());
    EXPECT_NEAR(span->length() / static_cast<double>(f.rate), 0.3, 0.03);
    EXPECT_NEAR(testing::frequency_of(left, span->first, span->last, f.rate), f.frequency, f.frequency * 0.01);
    EXPECT_NEAR(testing::peak(left, span->first, span->last), 0.5f, f.tolerance);
  }
}

TEST(DecodeSoundFile, RecognisesMp3BehindAnId3Tag) {
  testing::TempDir dir;
  const auto bare = dir.path() / "bare";
  testing::write_sound_file(bare, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 1,
                            testing::sine_wave(500.0, 44100, 1, 0.3, 0.5f));
  // ID3v2.3 header (size as a syncsafe integer) with one title frame and padding.
  const std::string title = std::string("\0Click", 6);
  // The frame is a 4-byte id, a 4-byte size whose last byte holds the 6-byte title length, and 2
  // flag bytes, followed by the title and 100 zero bytes of padding. That makes 116 bytes in
  // total, small enough to fit in the last byte of the tag's syncsafe size.
  std::string frame = "TIT2" + std::string{0, 0, 0, static_cast<char>(title.size())} + std::string(2, '\0') + title;
  frame += std::string(100, '\0');
  std::string tag = "ID3" + std::string{3, 0, 0, 0, 0, 0, static_cast<char>(frame.size())} + frame;
  // The tagged file is named .wav and starts with the tag, so the decoder has to skip the tag to
  // reach the MP3 frames.
  testing::write_file(dir.path() / "tagged.wav", tag + testing::read_file(bare));

  auto sound = decode_sound_file((dir.path() / "tagged.wav").string());
  ASSERT_TRUE(sound.ok()) << sound.error();
  const auto& samples = sound->samples;
  const auto span = testing::audible_span(samples, 0.01f);
  ASSERT_TRUE(span.has_value());
  EXPECT_NEAR(testing::frequency_of(samples, span->first, span->last, 44100), 500.0, 5.0);
}

TEST(DecodeSoundFile, CutsALongFileWhereItsSamplesReachTheLimit) {
  testing::TempDir dir;
  const auto path = dir.path() / "long.wav";
  constexpr uint32_t rate = 8000;
  // The tone runs one second longer than kMaxSoundSamples allows at 8000 Hz mono, so the decoded
  // count must equal the cap exactly.
  const double seconds = static_cast<double>(kMaxSoundSamples) / rate + 1.0;
  testing::write_sound_file(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1,
                            testing::sine_wave(300.0, rate, 1, seconds, 0.5f));
  auto sound = decode_sound_file(path.string());
  ASSERT_TRUE(sound.ok()) << sound.error();
  EXPECT_EQ(sound->samples.size(), kMaxSoundSamples);
}

TEST(DecodeSoundFile, RefusesWhatIsNoSound) {
  testing::TempDir dir;
  testing::write_file(dir.path() / "notes.wav", "This is a text file, not a sound.\nSecond line.\n");
  testing::write_file(dir.path() / "empty.wav", "");
  // A RIFF/WAVE header that stops right after the fmt chunk id, with no chunk data.
  testing::write_file(dir.path() / "riff.wav", "RIFF\x24\x00\x00\x00WAVEfmt ");
  std::filesystem::create_directories(dir.path() / "folder.wav");
  for (const std::string& path :
       {(dir.path() / "notes.wav").string(), (dir.path() / "empty.wav").string(), (dir.path() / "riff.wav").string(),
        (dir.path() / "folder.wav").string(), (dir.path() / "missing.wav").string(), std::string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(decode_sound_file(path).ok());
  }
}

TEST(DecodeSoundFile, RefusesAFifoOrADeviceWithoutWaitingForAWriter) {
  testing::TempDir dir;
  const auto fifo = dir.path() / "fifo.wav";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {fifo.string(), std::string("/dev/null")}) {
    SCOPED_TRACE(path);
    // The decode runs in a child process, since opening a FIFO for reading can block waiting for a
    // writer. The child exits with 0 only when the result is the exact error "not a regular file".
    auto refused = testing::run_in_child([&] {
      auto sound = decode_sound_file(path);
      return !sound.ok() && sound.error() == "not a regular file" ? 0 : 1;
    });
    EXPECT_EQ(refused, 0);
  }
}

}  // namespace
}  // namespace tavu::audio

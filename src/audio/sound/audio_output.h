#pragma once
// The default audio output: every sound plays on a playback stream of its own on the program's
// sound-server connection, which mixes sounds that overlap. Nothing stays open while nothing plays.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <map>
#include <memory>

#include "audio/pulse/pulse_connection.h"
#include "audio/sound/decoded_sound.h"
#include "support/result.h"

namespace tavu::audio {

class AudioOutput {
 public:
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Starts the sound on the current default output device and returns at once; it plays to its
  // end unless the connection is reset. Fails when the sound server cannot take a new stream.
  Status play(std::shared_ptr<const DecodedSound> sound);

  // Sounds not yet played out.
  size_t playing();

 private:
  struct Playback;
  friend Result<std::shared_ptr<AudioOutput>> open_default_output();
  explicit AudioOutput(std::shared_ptr<pulse::PulseConnection> connection);
  static void write_cb(pa_stream* stream, size_t bytes, void* userdata);
  static void state_cb(pa_stream* stream, void* userdata);
  static void drained_cb(pa_stream* stream, int success, void* userdata);
  void finish(pa_stream* stream);  // main loop locked
  void finish_all();               // main loop locked

  std::shared_ptr<pulse::PulseConnection> connection_;
  uint64_t reset_key_ = 0;
  std::map<pa_stream*, std::unique_ptr<Playback>> playbacks_;  // main loop locked
};

// The program's connection to the sound server with a default output device (sink) there; the
// error is the server's text.
Result<std::shared_ptr<AudioOutput>> open_default_output();

}  // namespace tavu::audio

#pragma once
// A private PulseAudio server per test fixture, with pactl and pacat against it.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/process.h"
#include "support/test_home.h"

namespace tavu::testing {

struct PulseServerOptions {
  // With microphones: null sinks "speakers" (default) and "feed", the source "mic_feed"
  // ("Feed Microphone", carries what is played into "feed", default) and "mic_silent"
  // ("Silent Microphone"). Without: only the sink "speakers".
  bool microphones = true;
};

class PulseServer {
 public:
  explicit PulseServer(PulseServerOptions options = {});
  ~PulseServer();

  // "unix:DIR/native", for PULSE_SERVER or a backend's server argument.
  const std::string& address() const { return address_; }
  // Environment for clients of this server (PULSE_SERVER, PULSE_CLIENTCONFIG).
  std::map<std::string, std::string> client_env() const;

  // pactl against this server; fails the test on a non-zero exit.
  std::string pactl(const std::vector<std::string>& args) const;

  // A pacat playback of a 440 Hz sine (amplitude 0.5, float, 48 kHz mono) into the sink
  // (empty: the default sink); it plays for a minute.
  std::unique_ptr<ChildProcess> play_tone(const std::string& sink = "") const;
  // A pacat playback of silence.
  std::unique_ptr<ChildProcess> play_silence(const std::string& sink = "") const;
  // A pacat recording from the default source.
  std::unique_ptr<ChildProcess> record() const;
  // A folder for the logs of another child process.
  std::filesystem::path log_dir(const std::string& name) const;

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  std::unique_ptr<ChildProcess> play(const std::filesystem::path& file, const std::string& sink) const;
  mutable int children_ = 0;

  TempDir dir_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace tavu::testing

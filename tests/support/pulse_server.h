#pragma once
// A private PulseAudio server per test fixture, with pactl and pacat against it. With
// TAVU_TEST_AUDIO_SERVER=pipewire it is PipeWire's pulse server instead.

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
  // ("Silent_Microphone", hears the null sink "silence"). Without: only the sink "speakers".
  bool microphones = true;
};

// Who a pacat client of the tests is: pacat itself or a copy of it under another name, with
// extra arguments (--client-name) and environment (PULSE_PROP: client properties).
struct TestClient {
  std::string program = "pacat";
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
};

class PulseServer {
 public:
  explicit PulseServer(PulseServerOptions options = {});
  ~PulseServer();

  // Stops the server and starts it again at the same address, with its devices as at the start.
  void restart();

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
  std::unique_ptr<ChildProcess> play_silence(const std::string& sink = "", const TestClient& client = {}) const;
  // A pacat recording from the default source.
  std::unique_ptr<ChildProcess> record(const TestClient& client = {}) const;
  // A copy of pacat at bin/`name` in the server's folder, so that its streams form an
  // application of their own.
  TestClient pacat_copy(const std::string& name) const;
  // Stops every daemon of the server (SIGSTOP), as a hung server is; resume() lets them go on.
  void pause() const;
  void resume() const;

  // A folder for the logs of another child process.
  std::filesystem::path log_dir(const std::string& name) const;

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  std::unique_ptr<ChildProcess> play(const std::filesystem::path& file, const std::string& sink,
                                     const TestClient& client = {}) const;
  std::unique_ptr<ChildProcess> start(std::vector<std::string> argv, const TestClient& client) const;
  void start_daemons();
  void stop_daemons();
  void start_pulseaudio(const PulseServerOptions& options);
  void start_pipewire(const PulseServerOptions& options);
  PulseServerOptions options_;
  mutable int children_ = 0;

  TempDir dir_;
  std::string address_;
  std::vector<std::unique_ptr<ChildProcess>> daemons_;  // in start order
};

}  // namespace tavu::testing

#pragma once
// A private PulseAudio server per test fixture, child processes (pactl, pacat), and polling.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/test_home.h"

namespace tavu::testing {

// Polls the condition every 20 ms until it holds or the limit passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(15));

struct CommandResult {
  int exit_code = -1;
  std::string out;
};

// Runs a program (found on PATH) with extra environment variables and returns its standard output.
CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});

// A child process that is stopped (SIGTERM, then waited for) when the object goes; it also dies
// with the test process.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  pid_t pid() const { return pid_; }
  bool running() const;

 private:
  pid_t pid_ = -1;
};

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

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  std::unique_ptr<ChildProcess> play(const std::filesystem::path& file, const std::string& sink) const;

  TempDir dir_;
  std::string address_;
  std::unique_ptr<ChildProcess> daemon_;
};

}  // namespace tavu::testing

#pragma once
// A fresh private desktop and audio environment (scripts/test-env) for one test: session bus,
// Xvfb with openbox and xcompmgr, and PulseAudio with "speakers", "mic_feed" and "mic_silent".
// Its variables are set in this process while it lives, so children inherit them.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/test_home.h"

namespace tavu::testing {

class TestEnvironment {
 public:
  TestEnvironment();
  ~TestEnvironment();
  TestEnvironment(const TestEnvironment&) = delete;
  TestEnvironment& operator=(const TestEnvironment&) = delete;

  const std::filesystem::path& dir() const { return dir_.path(); }
  const std::map<std::string, std::string>& variables() const { return variables_; }
  // The processes it started (bus, X server, window manager, compositor, audio server).
  std::vector<int> pids() const;
  // Stops the audio server and starts it again at the same address, its devices as at the start.
  void restart_audio();

 private:
  TempDir dir_;
  std::map<std::string, std::string> variables_;
  std::map<std::string, std::optional<std::string>> previous_;
};

// Runs pactl against the current PULSE_SERVER; its standard output, trimmed.
std::string pactl(const std::vector<std::string>& arguments);
bool source_muted(const std::string& source);

}  // namespace tavu::testing

#pragma once
// Sessions grouped by executable name: one AudioSession per application.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_controller.h"

namespace tavu::audio {

// What a backend reads of one session that it keeps.
struct SessionReading {
  std::string name;
  std::optional<std::string> path;
  float volume = 0.0f;
  bool is_muted = false;
  float peak = 0.0f;
};

using IconLookup = std::function<std::optional<std::string>(const SessionReading& reading)>;

class SessionGroups {
 public:
  SessionGroups(bool capture, IconLookup icon_lookup);

  // The first session of a name gives volume, mute, path and icon (looked up once per name);
  // later ones only raise the peak (a NaN never replaces it).
  void add(SessionReading reading);

  // In the order the names were first seen.
  std::vector<AudioSession> take();

 private:
  bool capture_;
  IconLookup icon_lookup_;
  std::map<std::string, std::size_t> index_;
  std::vector<AudioSession> sessions_;
};

}  // namespace tavu::audio

/*
 * Builds "flow:name" ids and splits them back apart.
 */
#include "audio/session_id.h"

namespace tavu::audio {

std::string session_id(bool capture, std::string_view name) {
  return std::string(capture ? "capture" : "render") + ":" + std::string(name);
}

std::optional<SessionTarget> parse_session_id(std::string_view id) {
  const auto colon = id.find(':');
  // "render:a:b" is rejected, while "capture:" parses with an empty name.
  if (colon == std::string_view::npos || id.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  return SessionTarget{id.substr(0, colon) == "capture", std::string(id.substr(colon + 1))};
}

}  // namespace tavu::audio

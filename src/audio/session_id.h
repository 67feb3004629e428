#pragma once
// Session ids: the flow word "render" or "capture", a colon, and an executable file name.

#include <optional>
#include <string>
#include <string_view>

namespace tavu::audio {

struct SessionTarget {
  bool capture = false;  // default input device; otherwise the default output device
  std::string name;      // executable file name
};

std::string session_id(bool capture, std::string_view name);

// None unless the id splits into exactly two parts at its colons. Only the exact first part
// "capture" names the input device; any other (also an empty one) names the output device.
std::optional<SessionTarget> parse_session_id(std::string_view id);

}  // namespace tavu::audio

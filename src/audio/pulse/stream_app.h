#pragma once
// The application behind a stream. Normally the executable of the process the stream names; a
// sandboxed application (Flatpak, Snap) names a process id of its own sandbox, which on the host
// is another process or none, so it is known by what its client declares instead.

#include <optional>
#include <string>
#include <vector>

#include "audio/pulse/pulse_queries.h"

namespace tavu::audio::pulse {

struct StreamApp {
  std::string name;                     // executable file name, or the declared application name
  std::optional<std::string> path;      // of the executable; none for a sandboxed application
  std::vector<std::string> icon_names;  // a sandboxed application's icon or desktop entry ids
};

StreamApp stream_app(const StreamRecord& stream);

}  // namespace tavu::audio::pulse

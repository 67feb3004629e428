#pragma once
// The page side of the bridge (bridge.js, compiled in) for one window.

#include <string>

namespace tavu::framework::gtk {

// The script with the window's label filled in.
std::string bridge_script(const std::string& window_label);

}  // namespace tavu::framework::gtk

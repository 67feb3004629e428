#pragma once
// The page side of the bridge (bridge.js, compiled in) for one window.

#include <string>

namespace tavu::framework::gtk {

// A fresh random caller key: 32 bytes from the system's random source, as hex.
std::string new_caller_key();

// The script with the window's label and caller key filled in.
std::string bridge_script(const std::string& window_label, const std::string& caller_key);

// True when `offered` is `expected`, compared in a time that does not depend on where they differ.
bool caller_key_matches(const std::string& offered, const std::string& expected);

}  // namespace tavu::framework::gtk

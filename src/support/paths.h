#pragma once
// The per-user application configuration folder of this platform.

#include <filesystem>
#include <optional>
#include <string>

namespace tavu {

// The user's configuration base folder: $XDG_CONFIG_HOME (else ~/.config) on Linux, the roaming
// application-data folder on Windows; none when it cannot be resolved.
std::optional<std::filesystem::path> user_config_home();

// Linux: $XDG_CONFIG_HOME (else ~/.config) + "/" + identifier.
// Windows: the roaming application-data folder + "\" + identifier.
// None when the base folder cannot be resolved.
std::optional<std::filesystem::path> user_config_dir(const std::string& identifier);

}  // namespace tavu

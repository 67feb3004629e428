#pragma once
// The per-user folders of this platform: the application configuration folder and, on Linux, the
// XDG Base Directory folders.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavu {

// XDG Base Directory folders. A variable that is unset, empty or not an absolute path is ignored
// and its default is used; a default under $HOME is none when HOME is not an absolute path.
std::optional<std::filesystem::path> xdg_config_home();  // $XDG_CONFIG_HOME, else ~/.config
std::optional<std::filesystem::path> xdg_data_home();    // $XDG_DATA_HOME, else ~/.local/share
std::optional<std::filesystem::path> xdg_cache_home();   // $XDG_CACHE_HOME, else ~/.cache
// The absolute entries of $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
std::vector<std::filesystem::path> xdg_data_dirs();
// Where data files are looked for, most preferred first: the data home, then the data folders.
std::vector<std::filesystem::path> xdg_data_search_dirs();
// $XDG_RUNTIME_DIR; it has no default.
std::optional<std::filesystem::path> xdg_runtime_dir();

// The user's configuration base folder: the XDG config home on Linux, the roaming
// application-data folder on Windows; none when it cannot be resolved.
std::optional<std::filesystem::path> user_config_home();

// The user's configuration base folder + identifier; none when the base cannot be resolved.
std::optional<std::filesystem::path> user_config_dir(const std::string& identifier);

}  // namespace tavu

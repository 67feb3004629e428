/*
 * Resolves per-user folders from the environment: absolute_variable accepts a variable only when
 * it begins with '/', xdg_home falls back to a folder under HOME, and the data search list puts
 * the data home ahead of the XDG_DATA_DIRS entries. On Windows the configuration base comes from
 * the shell's known-folder lookup instead; elsewhere it is the XDG config home. Nothing here
 * creates folders or checks that they exist.
 */
#include "support/paths.h"

#include <cstdlib>
#include <string_view>

#ifdef _WIN32
#include <windows.h>  // first: the other Windows headers build on it

#include <knownfolders.h>
#include <shlobj.h>

#include "support/windows_handles.h"
#endif

namespace tavu {
namespace {

// The variable's value when it is an absolute path.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  // An empty value fails the '/' test too, so unset and empty are treated alike; a relative value
  // such as "cfg" is ignored.
  if (!value || *value != '/') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> xdg_home(const char* variable, const char* default_under_home) {
  if (auto value = absolute_variable(variable)) return value;
  auto home = absolute_variable("HOME");
  if (!home) return std::nullopt;
  // E.g. HOME=/home/u with XDG_DATA_HOME unset gives /home/u/.local/share.
  return *home / default_under_home;
}

}  // namespace

std::optional<std::filesystem::path> xdg_config_home() { return xdg_home("XDG_CONFIG_HOME", ".config"); }
std::optional<std::filesystem::path> xdg_data_home() { return xdg_home("XDG_DATA_HOME", ".local/share"); }
std::optional<std::filesystem::path> xdg_cache_home() { return xdg_home("XDG_CACHE_HOME", ".cache"); }
std::optional<std::filesystem::path> xdg_runtime_dir() { return absolute_variable("XDG_RUNTIME_DIR"); }

std::vector<std::filesystem::path> xdg_data_dirs() {
  std::vector<std::filesystem::path> dirs;
  const char* value = std::getenv("XDG_DATA_DIRS");
  std::string_view list = value ? value : "";
  while (!list.empty()) {
    const auto colon = list.find(':');
    // Each piece between colons is kept only when absolute: "/opt/share::rel:/usr/share" yields
    // /opt/share and /usr/share, and empty pieces drop out.
    if (auto dir = list.substr(0, colon); dir.starts_with('/')) dirs.emplace_back(dir);
    list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
  }
  // The defaults also apply when the variable is set but holds no absolute entry.
  if (dirs.empty()) dirs = {"/usr/local/share", "/usr/share"};
  return dirs;
}

std::vector<std::filesystem::path> xdg_data_search_dirs() {
  std::vector<std::filesystem::path> dirs;
  if (auto home = xdg_data_home()) dirs.push_back(*home);
  for (auto& dir : xdg_data_dirs()) dirs.push_back(std::move(dir));
  return dirs;
}

#ifdef _WIN32
std::optional<std::filesystem::path> user_config_home() {
  PWSTR folder = nullptr;
  const HRESULT found = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
  const CoTaskMemory<wchar_t> owned(folder);  // freed even on failure
  if (FAILED(found)) return std::nullopt;
  return std::filesystem::path(owned.get());
}
#else
std::optional<std::filesystem::path> user_config_home() { return xdg_config_home(); }
#endif

std::optional<std::filesystem::path> user_config_dir(const std::string& identifier) {
  auto base = user_config_home();
  if (!base) return std::nullopt;
  return *base / identifier;
}

}  // namespace tavu

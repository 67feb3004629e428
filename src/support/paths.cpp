#include "support/paths.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#endif

namespace tavu {
#ifdef _WIN32
std::optional<std::filesystem::path> user_config_home() {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder))) base = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  return base;
}
#else
std::optional<std::filesystem::path> user_config_home() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && *xdg == '/') return std::filesystem::path(xdg);
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".config";
  return std::nullopt;
}
#endif

std::optional<std::filesystem::path> user_config_dir(const std::string& identifier) {
  auto base = user_config_home();
  if (!base) return std::nullopt;
  return *base / identifier;
}

}  // namespace tavu

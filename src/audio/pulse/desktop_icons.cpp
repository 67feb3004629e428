// Application icons on Linux: the PNG icon that the desktop entry of an executable names, looked
// up in the hicolor icon theme and the pixmaps folder of the XDG data folders.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_controller.h"
#include "audio/png_data_url.h"

namespace tavu::audio {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> data_dirs() {
  std::vector<fs::path> dirs;
  if (const char* home = std::getenv("XDG_DATA_HOME"); home && *home)
    dirs.emplace_back(home);
  else if (const char* user = std::getenv("HOME"); user && *user)
    dirs.push_back(fs::path(user) / ".local/share");
  const char* system = std::getenv("XDG_DATA_DIRS");
  std::string_view list = system && *system ? system : "/usr/local/share:/usr/share";
  while (!list.empty()) {
    const auto colon = list.find(':');
    if (auto dir = list.substr(0, colon); !dir.empty()) dirs.emplace_back(dir);
    list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
  }
  return dirs;
}

std::string file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The program of an Exec line: its first word, unquoted.
std::string exec_program(std::string_view exec) {
  exec.remove_prefix(std::min(exec.find_first_not_of(' '), exec.size()));
  if (!exec.empty() && exec.front() == '"') {
    exec.remove_prefix(1);
    return std::string(exec.substr(0, exec.find('"')));
  }
  return std::string(exec.substr(0, exec.find(' ')));
}

// The Icon key of a desktop entry whose Exec or TryExec runs the executable.
std::optional<std::string> entry_icon(const fs::path& file, const std::string& executable) {
  std::ifstream in(file);
  std::string line, icon;
  bool in_entry = false, runs = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      if (in_entry) break;
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string_view key = std::string_view(line).substr(0, eq), value = std::string_view(line).substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    if (key == "Icon") icon = value;
    if ((key == "Exec" || key == "TryExec") && file_name(exec_program(value)) == executable) runs = true;
  }
  if (runs && !icon.empty()) return icon;
  return std::nullopt;
}

std::string desktop_icon_name(const std::vector<fs::path>& dirs, const std::string& executable) {
  for (const auto& dir : dirs) {
    std::error_code ec;
    fs::recursive_directory_iterator it(dir / "applications", ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (it->path().extension() != ".desktop") continue;
      if (auto icon = entry_icon(it->path(), executable)) return *icon;
    }
  }
  return executable;  // many programs install an icon under their own name
}

std::optional<fs::path> icon_file(const std::vector<fs::path>& dirs, const std::string& icon) {
  std::error_code ec;
  if (fs::path(icon).is_absolute()) return fs::is_regular_file(icon, ec) ? std::optional<fs::path>(icon) : std::nullopt;
  if (icon.find('/') != std::string::npos) return std::nullopt;
  static constexpr std::string_view sizes[] = {"32x32", "48x48", "64x64", "24x24", "96x96", "128x128",
                                               "256x256", "22x22", "16x16", "512x512"};
  const std::string file = icon + ".png";
  for (const auto& dir : dirs)
    for (auto size : sizes)
      if (auto path = dir / "icons/hicolor" / size / "apps" / file; fs::is_regular_file(path, ec)) return path;
  for (const auto& dir : dirs)
    if (auto path = dir / "pixmaps" / file; fs::is_regular_file(path, ec)) return path;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> app_icon_data_url(const std::string& executable_path) {
  const std::string executable = file_name(executable_path);
  if (executable.empty()) return std::nullopt;
  const auto dirs = data_dirs();
  const auto path = icon_file(dirs, desktop_icon_name(dirs, executable));
  if (!path) return std::nullopt;
  std::ifstream in(*path, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (png.size() < sizeof signature || !std::equal(std::begin(signature), std::end(signature), png.begin()))
    return std::nullopt;
  return png_data_url(png);
}

}  // namespace tavu::audio

/*
 * Maps executables and application names to PNG icon data URLs using the desktop entries of the
 * XDG data folders. build scans each applications tree into maps of Icon keys by program file name
 * and by entry id, and it watches the entry and icon folders through inotify. Each lookup first
 * drains the inotify queue and rebuilds if any event arrived. Resolved data URLs, misses included,
 * are cached until the next rebuild, and a mutex serialises lookups and rebuilds.
 */
#include "audio/pulse/desktop_icons.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <string_view>

#include "audio/audio_controller.h"
#include "audio/png_data_url.h"
#include "support/paths.h"

namespace tavu::audio::pulse {
namespace {

namespace fs = std::filesystem;

// Search order for hicolor sizes: the first size present wins, so 32x32 is preferred over larger
// ones.
constexpr std::string_view icon_sizes[] = {"32x32",   "48x48",   "64x64", "24x24", "96x96",
                                           "128x128", "256x256", "22x22", "16x16", "512x512"};

std::string file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string_view next_word(std::string_view& text) {
  // Leading spaces are skipped; a quoted word is returned without its quotes, and an unclosed
  // quote takes the rest of the text.
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  if (!text.empty() && text.front() == '"') {
    const auto end = text.find('"', 1);
    const auto word = text.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return word;
  }
  const auto word = text.substr(0, text.find(' '));
  text.remove_prefix(word.size());
  return word;
}

// The program of an Exec line: its first word, unquoted, past an `env VAR=value ...` prefix
// (the form Snap entries take).
std::string exec_program(std::string_view exec) {
  std::string_view word = next_word(exec);
  if (word == "env" || word == "/usr/bin/env") {
    do {
      // Assignments contain '=', so the loop stops at the first word without one: env A=1 B=2
      // /snap/bin/foo %U gives /snap/bin/foo.
      word = next_word(exec);
    } while (word.find('=') != std::string_view::npos);
  }
  return std::string(word);
}

struct EntryKeys {
  std::string icon;
  std::vector<std::string> programs;  // of Exec and TryExec
};

EntryKeys read_entry(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  EntryKeys keys;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.front() == '[') {
      // Only the [Desktop Entry] group is read; the next group header ends the scan.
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
    // Keys must match exactly, so localised keys such as Icon[de] are ignored; a later Icon line
    // overwrites an earlier one.
    if (key == "Icon") keys.icon = value;
    // Only the program's file name is kept, to match against executable names.
    if (key == "Exec" || key == "TryExec") keys.programs.push_back(file_name(exec_program(value)));
  }
  return keys;
}

// applications/sub/app.desktop has the id "sub-app".
std::string entry_id(const fs::path& applications, const fs::path& file) {
  std::string id = file.lexically_relative(applications).replace_extension().string();
  std::replace(id.begin(), id.end(), '/', '-');
  return id;
}

std::optional<fs::path> icon_file(const std::vector<fs::path>& dirs, const std::string& icon) {
  std::error_code ec;
  // An absolute Icon value is used as is when it names a regular file; other names that contain a
  // slash, and empty names, are rejected.
  if (fs::path(icon).is_absolute()) return fs::is_regular_file(icon, ec) ? std::optional<fs::path>(icon) : std::nullopt;
  if (icon.empty() || icon.find('/') != std::string::npos) return std::nullopt;
  // Only PNG files are searched: data folders in order, and within each the sizes in icon_sizes
  // order, before any pixmaps folder.
  const std::string file = icon + ".png";
  for (const auto& dir : dirs)
    for (auto size : icon_sizes)
      if (auto path = dir / "icons/hicolor" / size / "apps" / file; fs::is_regular_file(path, ec)) return path;
  for (const auto& dir : dirs)
    if (auto path = dir / "pixmaps" / file; fs::is_regular_file(path, ec)) return path;
  return std::nullopt;
}

std::optional<std::string> png_file_data_url(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // An unreadable file reads as empty and fails this check, as does a non-PNG file named by an
  // absolute path.
  if (png.size() < sizeof signature || !std::equal(std::begin(signature), std::end(signature), png.begin()))
    return std::nullopt;
  return png_data_url(png);
}

}  // namespace

DesktopIcons::DesktopIcons(std::vector<fs::path> data_dirs)
    : dirs_(std::move(data_dirs)), inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}

std::optional<std::string> DesktopIcons::for_executable(const std::string& executable) {
  if (executable.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  refresh_if_changed();
  const auto entry = icon_by_executable_.find(executable);
  // Many programs install an icon under their own name.
  return icon_url(entry != icon_by_executable_.end() ? entry->second : executable);
}

std::optional<std::string> DesktopIcons::for_application(const std::vector<std::string>& names) {
  std::lock_guard lock(mutex_);
  refresh_if_changed();
  for (const auto& name : names) {
    if (name.empty()) continue;
    const auto entry = icon_by_entry_.find(name);
    // A name without an entry is tried directly as an icon name; the first name with a usable icon
    // wins.
    if (auto url = icon_url(entry != icon_by_entry_.end() ? entry->second : name)) return url;
  }
  return std::nullopt;
}

// Any event of a watched folder (or a lost one: the queue overflowed) means: read everything again.
void DesktopIcons::refresh_if_changed() {
  bool changed = !built_;
  if (inotify_.get() >= 0) {
    alignas(inotify_event) std::array<char, 4096> events;
    while (read(inotify_.get(), events.data(), events.size()) > 0) changed = true;
  }
  if (changed) build();
}

void DesktopIcons::build() {
  if (inotify_.get() >= 0) {  // the old watches go with the old descriptor
    inotify_ = FileDescriptor(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  }
  icon_by_executable_.clear();
  icon_by_entry_.clear();
  // Clearing urls_ lets cached misses be looked up again after a change.
  urls_.clear();
  for (const auto& dir : dirs_) {
    std::error_code missing;
    watch(fs::exists(dir, missing) ? dir : dir.parent_path());  // it and its folders may appear later
    watch(dir / "pixmaps");
    watch(dir / "icons");
    watch(dir / "icons/hicolor");
    for (auto size : icon_sizes) watch(dir / "icons/hicolor" / size / "apps");
    index_entries(dir / "applications");
  }
  built_ = true;
}

void DesktopIcons::index_entries(const fs::path& applications) {
  watch(applications);
  std::error_code ec;
  fs::recursive_directory_iterator it(applications, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code not_a_folder;
    // Subfolders are watched too, so a new entry in any of them triggers a rebuild.
    if (it->is_directory(not_a_folder)) watch(it->path());
    if (it->path().extension() != ".desktop") continue;
    EntryKeys keys = read_entry(it->path());
    if (keys.icon.empty()) continue;
    icon_by_entry_.emplace(entry_id(applications, it->path()), keys.icon);  // earlier folders win
    for (const auto& program : keys.programs) icon_by_executable_.emplace(program, keys.icon);
  }
}

void DesktopIcons::watch(const fs::path& dir) {
  // Adding a watch to a missing folder fails and is ignored; IN_ONLYDIR also refuses paths that
  // are not folders.
  if (inotify_.get() < 0) return;
  (void)inotify_add_watch(inotify_.get(), dir.c_str(),
                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR);
}

std::optional<std::string> DesktopIcons::icon_url(const std::string& icon) {
  if (auto known = urls_.find(icon); known != urls_.end()) return known->second;
  const auto path = icon_file(dirs_, icon);
  // Stores the result even when it is empty, so a missing icon costs one map search until the next
  // rebuild.
  return urls_.emplace(icon, path ? png_file_data_url(*path) : std::nullopt).first->second;
}

std::shared_ptr<DesktopIcons> desktop_icons() {
  static std::mutex mutex;
  static std::shared_ptr<DesktopIcons> icons;
  // The search folders are read on every call, outside the lock; if they differ, a new index
  // replaces the old one, which stays alive for callers still holding it.
  auto dirs = xdg_data_search_dirs();
  std::lock_guard lock(mutex);
  if (!icons || icons->dirs() != dirs) icons = std::make_shared<DesktopIcons>(std::move(dirs));
  return icons;
}

}  // namespace tavu::audio::pulse

namespace tavu::audio {

std::optional<std::string> app_icon_data_url(const std::string& executable_path) {
  const auto slash = executable_path.rfind('/');
  // Only the file name of the path is looked up.
  return pulse::desktop_icons()->for_executable(slash == std::string::npos ? executable_path
                                                                           : executable_path.substr(slash + 1));
}

}  // namespace tavu::audio

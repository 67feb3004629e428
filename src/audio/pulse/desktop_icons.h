#pragma once
// Application icons on Linux: the PNG icon that an application's desktop entry names, looked up
// in the hicolor icon theme and the pixmaps folder of the XDG data folders. The entries are read
// once and again only when one of the watched folders changes (inotify), so a lookup costs a map
// search; icons are kept as data URLs until then.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/file_descriptor.h"

namespace tavu::audio::pulse {

class DesktopIcons {
 public:
  explicit DesktopIcons(std::vector<std::filesystem::path> data_dirs);

  // The icon of the desktop entry whose Exec or TryExec runs the executable (a file name), else
  // the icon named like the executable.
  std::optional<std::string> for_executable(const std::string& executable);

  // The icon of the first name that is a desktop entry id (its Icon key) or an icon name.
  std::optional<std::string> for_application(const std::vector<std::string>& names);

  const std::vector<std::filesystem::path>& dirs() const { return dirs_; }

 private:
  void refresh_if_changed();
  void build();
  void index_entries(const std::filesystem::path& applications);
  void watch(const std::filesystem::path& dir);
  std::optional<std::string> icon_url(const std::string& icon);

  std::vector<std::filesystem::path> dirs_;
  std::mutex mutex_;
  FileDescriptor inotify_;
  bool built_ = false;
  std::map<std::string, std::string> icon_by_executable_;   // program file name -> Icon key
  std::map<std::string, std::string> icon_by_entry_;        // desktop entry id -> Icon key
  std::map<std::string, std::optional<std::string>> urls_;  // Icon key -> data URL
};

// The index of the XDG data folders, made at first use (and again should they change).
std::shared_ptr<DesktopIcons> desktop_icons();

}  // namespace tavu::audio::pulse

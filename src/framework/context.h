#pragma once
// The application context: the embedded configuration the framework runs the application from.

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "framework/assets.h"
#include "framework/image.h"
#include "framework/permissions.h"

namespace tavu::framework {

// One window of the configuration; unset settings keep these defaults.
struct WindowConfig {
  std::string label;
  std::string url = "index.html";  // an application page, relative to the application origin
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  bool resizable = true;
  bool visible = true;
  bool decorations = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool create = true;
  bool focus = true;
  bool shadow = true;
};

struct PackageInfo {
  std::string name;
  std::string version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Context {
  AppInfo info;
  std::vector<WindowConfig> windows;                  // created in this order when the application starts
  nlohmann::json plugins = nlohmann::json::object();  // per-service configuration, e.g. "updater"
  PackageInfo package;
  Image default_window_icon;
  std::shared_ptr<Assets> assets;
  PermissionSet permissions;
  std::optional<std::string> bundle_type;  // "nsis", "deb", …; none when no installer marked the program
};

}  // namespace tavu::framework

#pragma once
// "autostart" (launch at login): is_enabled, enable, disable. The entry is an XDG autostart file,
// $XDG_CONFIG_HOME/autostart/<app name>.desktop, that starts the executable without arguments.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "framework/service.h"
#include "support/result.h"

namespace tavu::framework {

class Autostart {
 public:
  Autostart(std::string app_name, std::filesystem::path executable)
      : app_name_(std::move(app_name)), executable_(std::move(executable)) {}

  // None when no config folder can be resolved.
  std::optional<std::filesystem::path> entry_path() const;
  Result<bool> is_enabled() const;
  Status enable() const;
  Status disable() const;

 private:
  std::string app_name_;
  std::filesystem::path executable_;
};

std::unique_ptr<Service> make_autostart_service(std::string app_name, std::filesystem::path executable);

// The desktop-entry form of one Exec argument: quoted, with the entry's escapes applied.
std::string desktop_exec_argument(const std::string& argument);

}  // namespace tavu::framework

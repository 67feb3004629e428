/*
 * Manages an XDG autostart desktop entry for the application and exposes it as the "autostart"
 * service. Each method computes the entry path afresh from the user config folder. enable writes
 * the whole entry, disable removes it, and is_enabled only tests that a regular file is there.
 */
#include "framework/services/autostart.h"

#include "framework/services/operation_service.h"
#include "support/atomic_file.h"
#include "support/paths.h"

namespace tavu::framework {

std::string desktop_exec_argument(const std::string& argument) {
  // Inside the quotes '"', '`', '$' and '\' take a backslash; the value's own escaping then
  // doubles every backslash, and '%' (a field code) is written "%%".
  std::string out = "\"";
  // Example: a"b gives "a\\"b" and 50% gives "50%%"; one backslash becomes four.
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$') out += "\\\\";
    if (c == '\\') out += "\\\\\\";
    if (c == '%') out += '%';
    out += c;
  }
  return out + "\"";
}

std::optional<std::filesystem::path> Autostart::entry_path() const {
  auto config = user_config_home();
  if (!config) return std::nullopt;
  return *config / "autostart" / (app_name_ + ".desktop");
}

Result<bool> Autostart::is_enabled() const {
  auto path = entry_path();
  if (!path) return make_error("no configuration folder for the autostart entry (HOME is not set)");
  std::error_code ec;
  // The error_code overload turns a failed lookup into false instead of an exception.
  return std::filesystem::is_regular_file(*path, ec);
}

Status Autostart::enable() const {
  auto path = entry_path();
  if (!path) return make_error("no configuration folder for the autostart entry (HOME is not set)");
  const std::string exe = executable_.string();
  // A line break would split the Exec key across lines of the entry, and an empty path has nothing
  // to start.
  if (exe.empty() || exe.find_first_of("\n\r") != std::string::npos)
    return make_error("the executable path cannot be written into an autostart entry");
  const std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + app_name_ + "\nComment=Start " +
                            app_name_ + " at login\nExec=" + desktop_exec_argument(exe) +
                            "\nStartupNotify=false\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  // Written atomically so a reader never sees a half-written entry.
  return write_file_atomically(*path, entry);
}

Status Autostart::disable() const {
  auto path = entry_path();
  if (!path) return make_error("no configuration folder for the autostart entry (HOME is not set)");
  std::error_code ec;
  // Removing a missing file sets no error, so disabling twice succeeds.
  std::filesystem::remove(*path, ec);
  if (ec) return make_error("cannot remove " + path->string() + ": " + ec.message());
  return {};
}

std::unique_ptr<Service> make_autostart_service(std::string app_name, std::filesystem::path executable) {
  // The three operations share this one Autostart through the shared pointer.
  auto autostart = std::make_shared<Autostart>(std::move(app_name), std::move(executable));
  return std::make_unique<OperationService>(
      "autostart",
      std::map<std::string, Operation>{
          {"is_enabled",
           [autostart](const ServiceCall&, ServiceReply reply) {
             auto enabled = autostart->is_enabled();
             if (enabled)
               reply_value(reply, *enabled);
             else
               reply_error(reply, enabled.error());
           }},
          {"enable", [autostart](const ServiceCall&, ServiceReply reply) { reply_status(reply, autostart->enable()); }},
          {"disable",
           [autostart](const ServiceCall&, ServiceReply reply) { reply_status(reply, autostart->disable()); }},
      });
}

}  // namespace tavu::framework

/*
 * Fakes for the application framework that record each call as a text line in a shared CallLog,
 * which tests read back, filter by prefix, or watch through an observer. Windows, the tray icon
 * and the global shortcuts keep the last values they were given. When a window's fail_with or the
 * handle's emit_error is set, the call is still logged and then returns that error.
 * FakeAppHandle::create starts with two windows, "main" and "overlay", which share the handle's
 * log.
 */
#include "support/fake_app_handle.h"

#include <cctype>
#include <sstream>

namespace tavu::testing {
namespace {

// The entry is logged before the failure check, so a failing call still shows up in the log.
Status logged(const std::shared_ptr<CallLog>& log, const std::optional<std::string>& fail_with, std::string entry) {
  log->add(std::move(entry));
  if (fail_with) return make_error(*fail_with);
  return {};
}

// Modifiers are written in a fixed order whatever order they were parsed in, e.g. "Shift+Ctrl+k"
// parses and prints as "Ctrl+Shift+K".
std::string shortcut_text(const framework::Shortcut& s) {
  std::string text;
  if (s.modifiers & framework::kModControl) text += "Ctrl+";
  if (s.modifiers & framework::kModShift) text += "Shift+";
  if (s.modifiers & framework::kModAlt) text += "Alt+";
  if (s.modifiers & framework::kModSuper) text += "Super+";
  return text + s.key;
}

}  // namespace

// The observer is copied under the lock but called without it, so it can read the log without
// deadlocking; the entry is appended only after the observer returns, so the observer never sees
// it among the entries.
void CallLog::add(std::string entry) {
  std::function<void(const std::string&)> observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) observer(entry);
  std::lock_guard lock(mutex_);
  entries_.push_back(std::move(entry));
}

void CallLog::set_observer(std::function<void(const std::string& entry)> observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<std::string> CallLog::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::vector<std::string> CallLog::matching(const std::string& prefix) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& e : entries_)
    if (e.rfind(prefix, 0) == 0) out.push_back(e);
  return out;
}

void CallLog::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

// The visible flag changes even when fail_with makes the call return an error.
Status FakeWindow::show() {
  std::lock_guard lock(mutex_);
  visible = true;
  return logged(log_, fail_with, "window " + label_ + " show");
}
Status FakeWindow::hide() {
  std::lock_guard lock(mutex_);
  visible = false;
  return logged(log_, fail_with, "window " + label_ + " hide");
}
Status FakeWindow::unminimize() {
  std::lock_guard lock(mutex_);
  return logged(log_, fail_with, "window " + label_ + " unminimize");
}
Status FakeWindow::set_focus() {
  std::lock_guard lock(mutex_);
  return logged(log_, fail_with, "window " + label_ + " focus");
}
Status FakeWindow::set_icon(const framework::Image& image) {
  std::lock_guard lock(mutex_);
  icon = image;
  return logged(log_, fail_with,
                "window " + label_ + " icon " + std::to_string(image.width) + "x" + std::to_string(image.height));
}
Status FakeWindow::set_shadow(bool enabled) {
  std::lock_guard lock(mutex_);
  shadow = enabled;
  return logged(log_, fail_with, "window " + label_ + " shadow " + (enabled ? "true" : "false"));
}
Status FakeWindow::set_ignore_cursor_events(bool ignore) {
  std::lock_guard lock(mutex_);
  ignore_cursor_events = ignore;
  return logged(log_, fail_with, "window " + label_ + " ignore_cursor_events " + (ignore ? "true" : "false"));
}
Status FakeWindow::set_position(framework::PhysicalPosition p) {
  std::lock_guard lock(mutex_);
  position = p;
  return logged(log_, fail_with, "window " + label_ + " position " + std::to_string(p.x) + "," + std::to_string(p.y));
}
// The returned value is the last one given to set_position; a failing call still logs the query.
Result<framework::PhysicalPosition> FakeWindow::outer_position() {
  std::lock_guard lock(mutex_);
  log_->add("window " + label_ + " outer_position");
  if (fail_with) return make_error(*fail_with);
  return position;
}

// Unlike the window calls, this has no failure setting and always succeeds.
Status FakeTrayIcon::set_icon(const framework::Image& image) {
  std::lock_guard lock(mutex_);
  icon = image;
  log_->add("tray " + config.id + " icon " + std::to_string(image.width) + "x" + std::to_string(image.height));
  return {};
}

// Splits on '+', so the last part is the key and every earlier part must be a modifier; an empty
// accelerator or a trailing '+' leaves no key and is rejected.
Result<framework::Shortcut> FakeGlobalShortcuts::parse(const std::string& accelerator) {
  framework::Shortcut shortcut;
  std::stringstream parts(accelerator);
  std::string token;
  std::vector<std::string> tokens;
  while (std::getline(parts, token, '+')) tokens.push_back(token);
  if (tokens.empty() || tokens.back().empty()) return make_error("Couldn't parse accelerator: " + accelerator);
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
    const std::string& m = tokens[i];
    // Ctrl, Control, Cmd and CommandOrControl all set the same control bit.
    if (m == "Ctrl" || m == "Control" || m == "Cmd" || m == "CommandOrControl")
      shortcut.modifiers |= framework::kModControl;
    else if (m == "Shift")
      shortcut.modifiers |= framework::kModShift;
    else if (m == "Alt")
      shortcut.modifiers |= framework::kModAlt;
    else if (m == "Super")
      shortcut.modifiers |= framework::kModSuper;
    else
      return make_error("Unknown modifier: " + m);
  }
  std::string key = tokens.back();
  // Accepted keys are one letter or digit, anything that starts with 'F' followed by a digit (such
  // as F5), and Space written as SPACE or Space.
  bool single = key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]));
  bool fkey = key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1]));
  if (!single && !fkey && key != "SPACE" && key != "Space") return make_error("Unknown key: " + key);
  // Only the key is uppercased, not the modifiers: "CommandOrControl+Shift+a" gives Control and
  // Shift with key "A", "Alt+Space" gives key "SPACE", and "ctrl+a" fails on its modifier.
  for (auto& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  shortcut.key = key;
  return shortcut;
}

Status FakeGlobalShortcuts::register_shortcut(const framework::Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  // The attempt is logged before any check, so rejected registrations appear in the log too.
  log_->add("shortcut register " + shortcut_text(shortcut));
  // The taken list stands for shortcuts already held elsewhere, and the second loop rejects a
  // second registration of the same shortcut.
  for (const auto& t : taken)
    if (t == shortcut) return make_error("shortcut " + shortcut_text(shortcut) + " is already taken");
  for (const auto& r : registered_)
    if (r == shortcut) return make_error("shortcut " + shortcut_text(shortcut) + " is already registered");
  registered_.push_back(shortcut);
  return {};
}

Status FakeGlobalShortcuts::unregister_shortcut(const framework::Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  log_->add("shortcut unregister " + shortcut_text(shortcut));
  // Unregistering a shortcut that was never registered is logged and still succeeds.
  std::erase(registered_, shortcut);
  return {};
}

bool FakeGlobalShortcuts::is_registered(const framework::Shortcut& shortcut) {
  std::lock_guard lock(mutex_);
  for (const auto& r : registered_)
    if (r == shortcut) return true;
  return false;
}

std::vector<framework::Shortcut> FakeGlobalShortcuts::registered() {
  std::lock_guard lock(mutex_);
  return registered_;
}

std::shared_ptr<FakeAppHandle> FakeAppHandle::create(std::filesystem::path config_dir) {
  std::shared_ptr<FakeAppHandle> app(new FakeAppHandle());
  // An empty path leaves config_dir_ at its initial value.
  if (!config_dir.empty()) app->config_dir_ = std::move(config_dir);
  app->windows_["main"] = std::make_shared<FakeWindow>("main", app->log);
  app->windows_["overlay"] = std::make_shared<FakeWindow>("overlay", app->log);
  return app;
}

// Logged first, then fails only when emit_error is set; emit_to below follows the same order.
Status FakeAppHandle::emit(const std::string& event, const std::string& payload_json) {
  log->add("emit " + event + " " + payload_json);
  if (emit_error) return make_error(*emit_error);
  return {};
}

Status FakeAppHandle::emit_to(const std::string& window_label, const std::string& event,
                              const std::string& payload_json) {
  log->add("emit_to " + window_label + " " + event + " " + payload_json);
  if (emit_error) return make_error(*emit_error);
  return {};
}

// Returns null for a label that was never created or has been removed.
std::shared_ptr<framework::Window> FakeAppHandle::get_window(const std::string& label) { return window(label); }

std::shared_ptr<FakeWindow> FakeAppHandle::window(const std::string& label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

void FakeAppHandle::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  windows_.erase(label);
}

framework::Image FakeAppHandle::default_window_icon() {
  // 32 by 32 pixels at four bytes each, which is 4096 bytes, all set to 0xff.
  return framework::Image{32, 32, std::vector<uint8_t>(32 * 32 * 4, 0xff)};
}

Status FakeAppHandle::build_tray(framework::TrayConfig config) {
  std::lock_guard lock(mutex_);
  log->add("tray build " + config.id);
  // Only one tray is kept, so building another replaces the earlier one.
  tray_ = std::make_shared<FakeTrayIcon>(*this, std::move(config), log);
  return {};
}

std::shared_ptr<framework::TrayIcon> FakeAppHandle::tray_by_id(const std::string& id) {
  std::lock_guard lock(mutex_);
  // Null when no tray has been built or its id differs.
  if (tray_ && tray_->id() == id) return tray_;
  return nullptr;
}

std::shared_ptr<FakeTrayIcon> FakeAppHandle::tray() {
  std::lock_guard lock(mutex_);
  return tray_;
}

// Only logs and records the code; the process keeps running.
void FakeAppHandle::exit(int code) {
  log->add("exit " + std::to_string(code));
  exit_code = code;
}

std::optional<std::filesystem::path> FakeAppHandle::app_config_dir() const { return config_dir_; }

}  // namespace tavu::testing

#pragma once
// A recording test double of the application handle: windows, tray, events and shortcuts are
// plain objects that remember every call, in order, in one shared log.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/app_handle.h"
#include "framework/runtime.h"

namespace tavu::testing {

// One shared, thread-safe log of "what happened", e.g. "emit mic-status-changed null".
class CallLog {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;
  std::vector<std::string> matching(const std::string& prefix) const;
  void clear();
  // Called just before each entry is added, outside the log's lock: what it adds comes first.
  void set_observer(std::function<void(const std::string& entry)> observer);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
  std::function<void(const std::string&)> observer_;
};

class FakeWindow : public framework::Window {
 public:
  FakeWindow(std::string label, std::shared_ptr<CallLog> log) : label_(std::move(label)), log_(std::move(log)) {}
  const std::string& label() const override { return label_; }
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_icon(const framework::Image& icon) override;
  Status set_shadow(bool enabled) override;
  Status set_ignore_cursor_events(bool ignore) override;
  Status set_position(framework::PhysicalPosition position) override;
  Result<framework::PhysicalPosition> outer_position() override;

  // Observable state.
  bool visible = false;
  bool ignore_cursor_events = false;
  bool shadow = true;
  framework::PhysicalPosition position;
  framework::Image icon;
  std::optional<std::string> fail_with;  // every operation fails with this text when set

 private:
  std::mutex mutex_;  // operations may come from several threads, as the real handle allows
  std::string label_;
  std::shared_ptr<CallLog> log_;
};

class FakeTrayIcon : public framework::TrayIcon {
 public:
  FakeTrayIcon(framework::AppHandle& app, framework::TrayConfig config, std::shared_ptr<CallLog> log)
      : app_(app), config(std::move(config)), log_(std::move(log)) {}
  const std::string& id() const override { return config.id; }
  framework::AppHandle& app() override { return app_; }
  Status set_icon(const framework::Image& icon) override;

  framework::AppHandle& app_;
  framework::TrayConfig config;
  framework::Image icon;

 private:
  std::mutex mutex_;
  std::shared_ptr<CallLog> log_;
};

class FakeGlobalShortcuts : public framework::GlobalShortcuts {
 public:
  explicit FakeGlobalShortcuts(std::shared_ptr<CallLog> log) : log_(std::move(log)) {}
  // Accepts "Mod+Mod+Key" texts of letters, digits and F-keys; anything else fails to parse.
  Result<framework::Shortcut> parse(const std::string& accelerator) override;
  Status register_shortcut(const framework::Shortcut& shortcut) override;
  Status unregister_shortcut(const framework::Shortcut& shortcut) override;
  bool is_registered(const framework::Shortcut& shortcut) override;

  std::vector<framework::Shortcut> registered();
  std::vector<framework::Shortcut> taken;  // registering one of these fails, as if held elsewhere

 private:
  std::mutex mutex_;
  std::vector<framework::Shortcut> registered_;
  std::shared_ptr<CallLog> log_;
};

class FakeAppHandle : public framework::AppHandle {
 public:
  // Makes a handle whose config folder is `config_dir` (none when empty) with windows "main"
  // and "overlay".
  static std::shared_ptr<FakeAppHandle> create(std::filesystem::path config_dir = {});
  ~FakeAppHandle() override { release_states(); }

  Status emit(const std::string& event, const std::string& payload_json) override;
  Status emit_to(const std::string& window_label, const std::string& event, const std::string& payload_json) override;
  std::shared_ptr<framework::Window> get_window(const std::string& label) override;
  framework::Image default_window_icon() override;
  Status build_tray(framework::TrayConfig config) override;
  std::shared_ptr<framework::TrayIcon> tray_by_id(const std::string& id) override;
  framework::GlobalShortcuts& global_shortcuts() override { return shortcuts; }
  void exit(int code) override;
  bool on_event_loop() const override { return true; }
  void post_to_event_loop(std::function<void()> work) override { work(); }
  void run_on_event_loop(std::function<void()> work) override { work(); }
  framework::Runtime& runtime() override { return *runtime_; }
  const framework::AppInfo& info() const override { return info_; }
  std::optional<std::filesystem::path> app_config_dir() const override;

  std::shared_ptr<FakeWindow> window(const std::string& label);
  std::shared_ptr<FakeTrayIcon> tray();
  void remove_window(const std::string& label);

  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  FakeGlobalShortcuts shortcuts{log};
  std::optional<int> exit_code;
  std::optional<std::string> emit_error;  // emit fails with this text when set

 private:
  FakeAppHandle() = default;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>> windows_;
  std::shared_ptr<FakeTrayIcon> tray_;
  std::unique_ptr<framework::Runtime> runtime_ = std::make_unique<framework::Runtime>(4);
  framework::AppInfo info_{"Tavu", "0.1.0", "com.dovane.tavu"};
  std::optional<std::filesystem::path> config_dir_;
};

}  // namespace tavu::testing

#include "commands/hotkey_commands.h"

#include "commands/command_support.h"

namespace tavu::commands {
namespace {

// The shortcut service runs the hotkey handler under no lock of its own, and register and
// unregister wait only for its X thread, never for a report; the handler takes the hotkey lock
// only to read it. The hotkey lock is not held while the service is called, so a report never
// waits for a grab on the X server. Commands run one at a time on the event loop, so only the
// handler's short reads come in between.

std::optional<framework::Shortcut> unregister_stored(framework::GlobalShortcuts& shortcuts,
                                                     const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto parsed = shortcuts.parse(*stored);
  if (!parsed) return std::nullopt;
  if (!shortcuts.unregister_shortcut(*parsed)) return std::nullopt;  // it stays active
  return *parsed;
}

void register_again(framework::GlobalShortcuts& shortcuts, const std::optional<framework::Shortcut>& previous) {
  if (previous) (void)shortcuts.register_shortcut(*previous);
}

// Stores the text in AppState and in the settings, holding the hotkey lock across both: how the
// save went, or none when the lock is poisoned and nothing was stored.
std::optional<Status> store_hotkey(framework::AppHandle& app, AppState& state, std::optional<std::string> text) {
  auto hotkey = state.hotkey.lock();
  if (!hotkey) return std::nullopt;
  **hotkey = text;
  return load_patch_save(app, [&](AppConfig& config) { config.hotkey = std::move(text); });
}

Status set_flag(framework::AppHandle& app, Guarded<bool>& flag, bool value, bool AppConfig::*field) {
  auto lock = flag.lock();
  if (!lock) return lock_failed();
  **lock = value;
  return load_patch_save(app, [&](AppConfig& config) { config.*field = value; });
}

Result<bool> read_flag(Guarded<bool>& flag) {
  auto lock = flag.lock();
  if (!lock) return lock_failed();
  return **lock;
}

}  // namespace

Status set_hotkey(framework::AppHandle& app, AppState& state, const std::string& shortcut) {
  std::optional<std::string> stored;
  {
    auto hotkey = state.hotkey.lock();
    if (!hotkey) return lock_failed();
    stored = **hotkey;
  }
  auto& shortcuts = app.global_shortcuts();
  const auto previous = unregister_stored(shortcuts, stored);

  if (shortcut.empty()) {
    auto cleared = store_hotkey(app, state, std::nullopt);
    if (!cleared) {
      register_again(shortcuts, previous);
      return lock_failed();
    }
    return *cleared;
  }

  auto parsed = shortcuts.parse(shortcut);
  if (!parsed) {
    register_again(shortcuts, previous);
    return make_error("Invalid hotkey format: " + parsed.error());
  }
  if (auto registered = shortcuts.register_shortcut(*parsed); !registered) {
    register_again(shortcuts, previous);
    return make_error("Failed to register hotkey: " + registered.error());
  }
  auto stored_new = store_hotkey(app, state, shortcut);
  if (!stored_new) {
    (void)shortcuts.unregister_shortcut(*parsed);
    register_again(shortcuts, previous);
    return lock_failed();
  }
  return *stored_new;
}

Result<std::optional<std::string>> get_hotkey(AppState& state) {
  auto hotkey = state.hotkey.lock();
  if (!hotkey) return lock_failed();
  return **hotkey;
}

Status set_ptt_enabled(framework::AppHandle& app, AppState& state, bool enabled) {
  return set_flag(app, state.ptt_enabled, enabled, &AppConfig::ptt_enabled);
}

Result<bool> get_ptt_enabled(AppState& state) { return read_flag(state.ptt_enabled); }

Status set_mute_all_enabled(framework::AppHandle& app, AppState& state, bool enabled) {
  return set_flag(app, state.mute_all_enabled, enabled, &AppConfig::mute_all_enabled);
}

Result<bool> get_mute_all_enabled(AppState& state) { return read_flag(state.mute_all_enabled); }

}  // namespace tavu::commands

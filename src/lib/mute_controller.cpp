#include "lib/mute_controller.h"

#include <utility>
#include <vector>

#include "framework/app_handle.h"
#include "lib/embedded_images.h"
#include "support/fatal.h"

namespace tavu {

std::optional<bool> decide_mute(bool ptt_enabled, bool pressed, bool mute_all_enabled, bool currently_muted) {
  if (!ptt_enabled) {
    if (!pressed) return std::nullopt;
    return !currently_muted;
  }
  // Push-to-talk: pressed means talking; applied only on a change, unless every device follows.
  bool wanted = !pressed;
  if (!mute_all_enabled && currently_muted == wanted) return std::nullopt;
  return wanted;
}

std::optional<std::string> controlled_device_id(AppState& state) {
  auto selected = state.selected_device.lock_or_fatal();
  if (*selected) return **selected;
  auto device = state.audio_controller.get_default_capture_device();
  if (!device) return std::nullopt;
  return device->id;
}

namespace {

// The ids mute-all changes besides the target, in list order; none when listing fails.
std::vector<std::string> other_capture_devices(const AppState& state, const std::string& target) {
  std::vector<std::string> others;
  auto devices = state.audio_controller.list_capture_devices();
  if (!devices) return others;
  for (const auto& device : *devices)
    if (device.id != target) others.push_back(device.id);
  return others;
}

bool current_mute_state(AppState& state) {
  auto selected = state.selected_device.lock_or_fatal();
  if (*selected) {
    auto muted = state.audio_controller.get_device_mute(**selected);
    return muted.ok() && *muted;
  }
  auto device = state.audio_controller.get_default_capture_device();
  return device.ok() && device->is_muted;
}

}  // namespace

void handle_mute_hotkey(framework::AppHandle& app, bool pressed) {
  AppState& state = app_state(app);
  bool ptt_enabled = *state.ptt_enabled.lock_or_fatal();
  bool mute_all_enabled = *state.mute_all_enabled.lock_or_fatal();
  auto target = controlled_device_id(state);
  if (!target) return;

  auto current = state.audio_controller.get_device_mute(*target);
  if (!current) {
    write_stderr_line("Failed to get mute state: " + current.error());
    return;
  }
  auto muted = decide_mute(ptt_enabled, pressed, mute_all_enabled, *current);
  if (!muted) return;

  std::vector<std::string> others;
  if (mute_all_enabled) others = other_capture_devices(state, *target);

  (void)set_mute_and_notify(app, state, *target, *muted);
  for (const auto& id : others) {
    auto set = state.audio_controller.set_device_mute(id, *muted);
    if (!set) write_stderr_line("Failed to set mute for " + id + ": " + set.error());
  }
}

Status set_mute_and_notify(framework::AppHandle& app, AppState& state, std::string device_id, bool muted) {
  if (auto set = state.audio_controller.set_device_mute(device_id, muted); !set) return set;
  audio::play_mute_feedback(*state.sound_player, muted);
  if (!muted) state.voice_gate_tx.send(audio::ResetTimer{});
  (void)app.emit("mic-status-changed", "null");
  update_mute_icons(app, muted);
  state.discord_tx.send(discord::SetMuted{muted});
  stream_deck::broadcast_status(state.deck_server, muted);
  return {};
}

void update_mute_icons(framework::AppHandle& app, bool muted) {
  if (auto tray = app.tray_by_id("tray")) {
    (void)tray->set_icon(tray_icon_image(muted));
  }
  if (auto main = app.get_window("main")) {
    if (muted) {
      (void)main->set_icon(window_icon_muted_image());
      return;
    }
    framework::Image icon = app.default_window_icon();
    if (icon.rgba.empty()) fatal("The application has no default window icon");
    (void)main->set_icon(icon);
  }
}

stream_deck::MuteStateReader deck_mute_state_reader(framework::AppHandle& app) {
  return [weak_app = std::weak_ptr<framework::AppHandle>(app.shared())] {
    auto handle = weak_app.lock();
    return handle && current_mute_state(app_state(*handle));
  };
}

}  // namespace tavu

/*
 * Decides and applies mute changes for the hotkey, the tray, the Stream Deck and the voice gate,
 * and mirrors changes made outside the program. Each change takes the mute_turn lock before
 * reading the controlled device and holds it through the last notice. Changes therefore go one at
 * a time, and announced_muted always matches the last notice. set_and_notify sets the device and
 * then calls announce. Platform device reports are moved onto the run-time, where they align a new
 * device or announce a state that differs from the last notice.
 */
#include "lib/mute_controller.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "framework/app_handle.h"
#include "framework/runtime.h"
#include "lib/embedded_images.h"
#include "support/fatal.h"

namespace tavu {

// In toggle mode only presses count, and a press flips the state: muted becomes false. In
// push-to-talk mode a press wants unmuted and a release wants muted. Without mute-all, a wanted
// state equal to the current one yields none. With mute-all, a release while already muted still
// returns true, so the other devices get set.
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

Result<std::optional<audio::AudioDevice>> controlled_device(AppState& state) {
  auto selected = state.selected_device.lock_or_fatal();
  // A selected device that is found is returned, and a lookup error is returned as the failure.
  // Only a lookup that succeeds but finds nothing falls back to the default device, still under
  // the selection's lock.
  if (*selected) {
    auto found = state.audio_controller.find_capture_device(**selected);
    if (!found || *found) return found;
  }
  auto device = state.audio_controller.get_default_capture_device();
  // A failed default lookup is not an error here. It reads as no device at all.
  if (!device) return std::optional<audio::AudioDevice>();
  return std::optional(std::move(*device));
}

namespace {

// The ids mute-all changes besides the target, in list order; none when listing fails.
std::vector<std::string> other_capture_devices(const AppState& state, const std::string& target) {
  std::vector<std::string> others;
  auto devices = state.audio_controller.list_capture_devices();
  // When listing fails, the list is empty, so mute-all changes only the target.
  if (!devices) return others;
  for (const auto& device : *devices)
    if (device.id != target) others.push_back(device.id);
  return others;
}

void set_other_device(AppState& state, const std::string& id, bool muted) {
  // A failure is only logged, so one bad device neither stops the loop over the others nor stops
  // the notices.
  auto set = state.audio_controller.set_device_mute(id, muted);
  if (!set) write_stderr_line("Failed to set mute for " + id + ": " + set.error());
}

// What every change tells, the program's own and those made elsewhere, in this order.
void announce(framework::AppHandle& app, AppState& state, MuteTurn& turn, bool muted) {
  (void)app.emit("mic-status-changed", "null");
  update_mute_icons(app, muted);
  state.discord_tx.send(discord::SetMuted{muted});
  stream_deck::broadcast_status(state.deck_server, muted);
  // The caller holds the turn lock. The recorded value is what follow_controlled_device and
  // align_new_device compare against.
  turn.announced_muted = muted;
}

Status set_and_notify(framework::AppHandle& app, AppState& state, MuteTurn& turn, const std::string& device_id,
                      bool muted) {
  // On failure nothing follows: no sound, no timer reset, no notice, and announced_muted stays as
  // it was.
  if (auto set = state.audio_controller.set_device_mute(device_id, muted); !set) return set;
  audio::play_mute_feedback(*state.sound_player, muted);
  // Only an unmute restarts the voice gate's timer.
  if (!muted) state.voice_gate_tx.send(audio::ResetTimer{});
  announce(app, state, turn, muted);
  return {};
}

// Tells a state of the controlled device that the last notice did not: a change made elsewhere.
void follow_controlled_device(framework::AppHandle& app) {
  AppState& state = app_state(app);
  auto turn = state.mute_turn.lock_or_fatal();
  auto device = controlled_device(state);
  // The program's own changes were already announced under this lock, so they match
  // announced_muted and are not told twice. A read failure or a missing device says nothing.
  if (!device || !*device || (*device)->is_muted == turn->announced_muted) return;
  announce(app, state, *turn, (*device)->is_muted);
}

// With mute-all on, a device that has appeared gets the controlled device's state (the last
// notice's when the new one is the controlled device itself).
void align_new_device(framework::AppHandle& app, const audio::DeviceChange& change) {
  AppState& state = app_state(app);
  // The mute-all lock is released at the end of this statement, before the turn lock is taken.
  if (!*state.mute_all_enabled.lock_or_fatal()) return;
  auto turn = state.mute_turn.lock_or_fatal();
  auto device = controlled_device(state);
  if (!device || !*device) return;
  // Example: the last notice said muted, and the controlled device itself reappears unmuted. Its
  // report is false and differs from true, so it is set to muted.
  const bool muted = (*device)->id == change.id ? turn->announced_muted : (*device)->is_muted;
  if (change.muted != muted) set_other_device(state, change.id, muted);
}

// The body runs straight through on whichever run-time thread starts the coroutine, and the
// coroutine then completes.
boost::asio::awaitable<void> run_blocking(std::function<void()> body) {
  body();
  co_return;
}

}  // namespace

// The two settings are read under short locks. The turn lock is then held for the rest of the
// change, including setting the other devices.
void handle_mute_hotkey(framework::AppHandle& app, bool pressed) {
  AppState& state = app_state(app);
  bool ptt_enabled = *state.ptt_enabled.lock_or_fatal();
  bool mute_all_enabled = *state.mute_all_enabled.lock_or_fatal();
  auto turn = state.mute_turn.lock_or_fatal();
  auto target = controlled_device(state);
  // A read failure is logged. A missing device ends the report silently.
  if (!target) {
    write_stderr_line("Failed to get mute state: " + target.error());
    return;
  }
  if (!*target) return;
  const std::string& id = (*target)->id;
  auto muted = decide_mute(ptt_enabled, pressed, mute_all_enabled, (*target)->is_muted);
  if (!muted) return;

  std::vector<std::string> others;
  // The others are listed before anything changes, and the target is left out.
  if (mute_all_enabled) others = other_capture_devices(state, id);

  (void)set_and_notify(app, state, *turn, id, *muted);
  for (const auto& other : others) set_other_device(state, other, *muted);
}

void apply_wanted_mute(framework::AppHandle& app, bool wanted_muted) {
  AppState& state = app_state(app);
  auto turn = state.mute_turn.lock_or_fatal();
  auto target = controlled_device(state);
  // A device already in the wanted state gets no sound and no notice, so repeated voice-gate
  // decisions stay silent. A read failure or a missing device does nothing.
  if (!target || !*target || (*target)->is_muted == wanted_muted) return;
  (void)set_and_notify(app, state, *turn, (*target)->id, wanted_muted);
}

Status set_mute_and_notify(framework::AppHandle& app, AppState& state, std::string device_id, bool muted) {
  auto turn = state.mute_turn.lock_or_fatal();
  return set_and_notify(app, state, *turn, device_id, muted);
}

// A missing "tray" or "main" is skipped. An unmute restores the default window icon, and a default
// icon with no pixel data stops the program.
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

// exchange(true) returns the flag's previous value. For example, in a burst of three reports the
// first schedules a look and the next two see true and return. The task clears the flag before
// looking, so a report arriving during the look schedules one more look.
void follow_device_changes(framework::AppHandle& app) {
  // Reports come on the platform's thread; the work goes to the run-time. One look at the
  // controlled device answers every report that came before it, so a burst is looked at once.
  auto follow_pending = std::make_shared<std::atomic<bool>>(false);
  app_state(app).audio_controller.observe_devices(
      [weak_app = std::weak_ptr(app.shared()), follow_pending](const audio::DeviceChange& change) {
        auto handle = weak_app.lock();
        if (!handle) return;
        // Added devices are aligned one report at a time. They also fall through to the shared,
        // coalesced look below.
        if (change.kind == audio::DeviceChange::Kind::added) {
          handle->runtime().spawn([weak_app, change] {
            return run_blocking([weak_app, change] {
              if (auto app = weak_app.lock()) align_new_device(*app, change);
            });
          });
        }
        if (follow_pending->exchange(true)) return;
        handle->runtime().spawn([weak_app, follow_pending] {
          return run_blocking([weak_app, follow_pending] {
            follow_pending->store(false);
            if (auto app = weak_app.lock()) follow_controlled_device(*app);
          });
        });
      });
}

// The lambda reaches the state through the locked handle, not through the captured reference. It
// returns false once the handle is gone or the device cannot be read.
stream_deck::MuteStateReader deck_mute_state_reader(framework::AppHandle& app) {
  return [weak_app = std::weak_ptr<framework::AppHandle>(app.shared())] {
    auto handle = weak_app.lock();
    if (!handle) return false;
    auto device = controlled_device(app_state(*handle));
    return device && *device && (*device)->is_muted;
  };
}

}  // namespace tavu

/*
 * Runs the one-time start-up: loads the saved settings, hands them to the sound player, the global
 * shortcuts and the voice-gate and Discord workers, then builds the shared AppState and registers
 * it with the handle. Only after that registration do the device watcher, the mute callback, the
 * Stream Deck server and its command receiver start. The worker settings go out twice: once from
 * the raw senders in `values`, and again from the state's senders under its push-to-talk and
 * mute-all locks. The overlay window and the tray come last, and the tray's Status is the step's
 * result.
 */
#include "lib/startup/setup_app.h"

#include <cmath>
#include <limits>

#include "integrations/stream_deck/deck_server.h"
#include "lib/app_state.h"
#include "lib/background_tasks.h"
#include "lib/embedded_images.h"
#include "lib/handlers.h"
#include "lib/mute_controller.h"
#include "lib/settings/settings_store.h"

namespace tavu {
namespace {

// Sends to a worker that has ended fail, and are ignored.
void send_worker_settings(const audio::VoiceGateSender& voice_gate, const discord::DiscordSender& discord,
                          const AppConfig& config) {
  voice_gate.send(audio::SetEnabled{config.auto_mute_enabled});
  voice_gate.send(audio::SetThreshold{config.auto_mute_threshold});
  voice_gate.send(audio::SetDelay{config.auto_mute_delay});
  discord.send(discord::SetPresenceEnabled{config.discord_rpc_enabled});
}

void register_saved_hotkey(framework::AppHandle& app, const std::optional<std::string>& hotkey) {
  // A missing hotkey registers nothing; a string the parser rejects is dropped, and a failed
  // registration is ignored, so start-up goes on either way.
  if (!hotkey) return;
  auto& shortcuts = app.global_shortcuts();
  if (auto shortcut = shortcuts.parse(*hotkey)) (void)shortcuts.register_shortcut(*shortcut);
}

// The senders and the sound player are moved out of `values`, so every use of them through
// `values` (sound paths, first send) has to come before this call.
std::shared_ptr<AppState> build_app_state(StartupValues& values, const AppConfig& config,
                                          std::shared_ptr<stream_deck::DeckServer> deck_server) {
  return std::make_shared<AppState>(std::move(values.voice_gate_tx), std::move(values.discord_tx),
                                    std::move(values.sound_player), std::move(deck_server),
                                    AppStateValues{
                                        .selected_device = config.selected_device_id,
                                        .hotkey = config.hotkey,
                                        .ptt_enabled = config.ptt_enabled,
                                        .mute_all_enabled = config.mute_all_enabled,
                                        .overlay_enabled = config.overlay_enabled,
                                        .overlay_locked = config.overlay_locked,
                                    });
}

// Repeats the worker settings while holding the push-to-talk and mute-all locks, in that order.
void resend_worker_settings(AppState& state, const AppConfig& config) {
  // Both locks stay held until the sends below return, so the flags and the worker settings are
  // set together.
  auto ptt = state.ptt_enabled.lock_or_fatal();
  auto mute_all = state.mute_all_enabled.lock_or_fatal();
  *ptt = config.ptt_enabled;
  *mute_all = config.mute_all_enabled;
  send_worker_settings(state.voice_gate_tx, state.discord_tx, config);
  // The custom status is sent only here, from the state's sender, not in the first round of sends.
  state.discord_tx.send(discord::SetCustomStatus{config.discord_custom_status});
}

void prepare_overlay(framework::AppHandle& app, const AppConfig& config) {
  // Without an "overlay" window, nothing in the overlay is set up.
  auto overlay = app.get_window("overlay");
  if (!overlay) return;
  (void)overlay->set_shadow(false);
  (void)overlay->set_ignore_cursor_events(config.overlay_locked);
  (void)overlay->set_position(overlay_start_position(config.overlay_position_x, config.overlay_position_y));
  // An enabled overlay is shown and then ignores the cursor whatever overlay_locked says; a
  // disabled one keeps the value set from overlay_locked above.
  if (config.overlay_enabled) {
    (void)overlay->show();
    (void)overlay->set_ignore_cursor_events(true);
  }
}

Status build_tray(framework::AppHandle& app) {
  framework::TrayConfig tray;
  tray.id = "tray";
  tray.icon = tray_icon_image(false);
  tray.show_menu_on_left_click = false;
  tray.menu = {{"show", "Show Tavu"}, {"toggle_mute", "Mute/Unmute"}, {"quit", "Quit"}};
  tray.on_menu_event = on_tray_menu_event;
  tray.on_icon_event = on_tray_icon_event;
  return app.build_tray(std::move(tray));
}

}  // namespace

// NaN is handled first because every comparison with it is false and it would reach the cast,
// whose result is undefined. Examples: 1234.9 gives 1234, -7.8 gives -7, 3e10 and +infinity give
// INT32_MAX, -infinity gives INT32_MIN.
int32_t overlay_coordinate(double saved) {
  if (std::isnan(saved)) return 0;
  constexpr double kMin = std::numeric_limits<int32_t>::min();
  constexpr double kMax = std::numeric_limits<int32_t>::max();
  if (saved <= kMin) return std::numeric_limits<int32_t>::min();
  // The int32 limits are exact as doubles, so any value strictly between them truncates into range
  // and the cast is well defined.
  if (saved >= kMax) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::trunc(saved));
}

framework::PhysicalPosition overlay_start_position(std::optional<double> x, std::optional<double> y) {
  // Both coordinates are needed: a saved x without a y (or the reverse) places the overlay at (0,
  // 0).
  if (!x || !y) return {0, 0};
  return {overlay_coordinate(*x), overlay_coordinate(*y)};
}

// AppState is registered before anything that looks it up can run: the Stream Deck server, its
// command receiver and the voice gate's callback start only once it is in the store.
Status setup_app(framework::AppHandle& app, StartupValues values) {
  remove_stale_temporary_files(app);
  const AppConfig config = load_config(app);
  audio::set_mute_sound_path(*values.sound_player, config.mute_sound_path);
  audio::set_unmute_sound_path(*values.sound_player, config.unmute_sound_path);
  register_saved_hotkey(app, config.hotkey);

  send_worker_settings(values.voice_gate_tx, values.discord_tx, config);

  // The sender goes to the server now; the receiver is consumed only after AppState is in the
  // store.
  auto [deck_tx, deck_rx] = make_channel<stream_deck::DeckRequest>();
  auto deck_server = stream_deck::create_deck_server(deck_mute_state_reader(app), std::move(deck_tx));
  auto state = build_app_state(values, config, deck_server);
  app.manage(state);
  follow_device_changes(app);

  // Held weakly: the gate's worker lives as long as the state's sender, which the handle owns.
  audio::register_mute_callback(state->voice_gate_tx, [weak_app = std::weak_ptr(app.shared())](bool wanted_muted) {
    // Once the app has gone, a mute request from the gate is dropped.
    if (auto handle = weak_app.lock()) spawn_apply_mute_task(handle, wanted_muted);
  });
  stream_deck::start_deck_server(deck_server, app.runtime());
  spawn_deck_command_receiver(app.shared(), std::move(deck_rx));

  // Sent again now that the callback and the server are running.
  resend_worker_settings(*state, config);
  prepare_overlay(app, config);
  update_mute_icons(app, false);
  return build_tray(app);
}

}  // namespace tavu

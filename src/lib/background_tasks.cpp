#include "lib/background_tasks.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "framework/app_handle.h"
#include "framework/runtime.h"
#include "lib/app_state.h"
#include "lib/mute_controller.h"
#include "support/json_number.h"

namespace tavu {

namespace {

constexpr std::chrono::milliseconds kLevelPause{33};
// The feed looks for the controlled device about once a second, not on every cycle: each look
// is one or two round trips to the sound server.
constexpr int kLookupCycles = 30;

struct LevelDevice {
  std::optional<std::string> selection;  // that it was looked up for
  std::optional<std::string> id;
  int cycles = 0;  // since it was looked up
};

// The device the level feed reads this cycle: the controlled one, looked up again when the
// selection changes, after a failed reading and once a second.
std::optional<std::string> level_device(AppState& state, LevelDevice& known) {
  std::optional<std::string> selection = *state.selected_device.lock_or_fatal();
  if (known.id && known.selection == selection && ++known.cycles < kLookupCycles) return known.id;
  auto device = controlled_device(state);
  known = {std::move(selection), device && *device ? std::optional((*device)->id) : std::nullopt, 0};
  return known.id;
}

boost::asio::awaitable<void> apply_mute_coroutine(std::shared_ptr<framework::AppHandle> app, bool wanted_muted) {
  apply_mute_task(std::move(app), wanted_muted);
  co_return;
}

}  // namespace

boost::asio::awaitable<void> mic_level_loop(std::shared_ptr<framework::AppHandle> app,
                                            std::shared_ptr<std::atomic<bool>> monitoring) {
  AppState& state = app_state(*app);
  LevelDevice known;
  while (monitoring->load()) {
    if (auto device = level_device(state, known)) {
      auto peak = state.audio_controller.get_device_peak(*device);
      if (!peak) known.id.reset();  // a device that went away is looked for again
      (void)app->emit("mic-level", format_f32(peak ? *peak : 0.0f));
    }
    co_await framework::sleep_for(kLevelPause);
  }
}

void spawn_mic_level_loop(const std::shared_ptr<framework::AppHandle>& app,
                          std::shared_ptr<std::atomic<bool>> monitoring) {
  app->runtime().spawn([app, monitoring = std::move(monitoring)] { return mic_level_loop(app, monitoring); });
}

void deck_command_receiver(std::shared_ptr<framework::AppHandle> app, Receiver<stream_deck::DeckRequest> commands) {
  // Each request tells its client's connection when it is destroyed, at the end of its turn.
  while (auto request = commands.recv()) {
    switch (request->command) {
      case stream_deck::DeckCommand::toggle:
        handle_mute_hotkey(*app, true);
        break;
      case stream_deck::DeckCommand::set_muted:
        apply_wanted_mute(*app, true);
        break;
      case stream_deck::DeckCommand::set_unmuted:
        apply_wanted_mute(*app, false);
        break;
    }
    // The change's notifications wait on the event loop; the next action waits for them, so a
    // flooding client cannot bury the pages' calls behind its own.
    app->run_on_event_loop([] {});
  }
}

void spawn_deck_command_receiver(const std::shared_ptr<framework::AppHandle>& app,
                                 Receiver<stream_deck::DeckRequest> commands) {
  // The receiver blocks on its queue, so it gets a thread of its own.
  auto queue = std::make_shared<Receiver<stream_deck::DeckRequest>>(std::move(commands));
  app->runtime().spawn_blocking([app, queue] { deck_command_receiver(app, std::move(*queue)); });
}

void apply_mute_task(std::shared_ptr<framework::AppHandle> app, bool wanted_muted) {
  // With no device selected the decision goes to the default capture device, as the hotkey's does.
  apply_wanted_mute(*app, wanted_muted);
}

void spawn_apply_mute_task(const std::shared_ptr<framework::AppHandle>& app, bool wanted_muted) {
  app->runtime().spawn([app, wanted_muted] { return apply_mute_coroutine(app, wanted_muted); });
}

}  // namespace tavu

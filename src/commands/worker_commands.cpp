#include "commands/worker_commands.h"

#include <atomic>
#include <memory>

#include "commands/command_support.h"
#include "lib/background_tasks.h"

namespace tavu::commands {

// A failed send means the worker has ended: the value is still saved.

Status set_auto_mute_enabled(framework::AppHandle& app, AppState& state, bool enabled) {
  (void)state.voice_gate_tx.send(audio::SetEnabled{enabled});
  return load_patch_save(app, [&](AppConfig& config) { config.auto_mute_enabled = enabled; });
}

bool get_auto_mute_enabled(framework::AppHandle& app) { return load_config(app).auto_mute_enabled; }

Status set_auto_mute_threshold(framework::AppHandle& app, AppState& state, float threshold) {
  (void)state.voice_gate_tx.send(audio::SetThreshold{threshold});
  return load_patch_save(app, [&](AppConfig& config) { config.auto_mute_threshold = threshold; });
}

float get_auto_mute_threshold(framework::AppHandle& app) { return load_config(app).auto_mute_threshold; }

Status set_auto_mute_delay(framework::AppHandle& app, AppState& state, uint64_t delay_ms) {
  (void)state.voice_gate_tx.send(audio::SetDelay{delay_ms});
  return load_patch_save(app, [&](AppConfig& config) { config.auto_mute_delay = delay_ms; });
}

uint64_t get_auto_mute_delay(framework::AppHandle& app) { return load_config(app).auto_mute_delay; }

Status set_discord_rpc_enabled(framework::AppHandle& app, AppState& state, bool enabled) {
  (void)state.discord_tx.send(discord::SetPresenceEnabled{enabled});
  return load_patch_save(app, [&](AppConfig& config) { config.discord_rpc_enabled = enabled; });
}

bool get_discord_rpc_enabled(framework::AppHandle& app) { return load_config(app).discord_rpc_enabled; }

Status set_discord_custom_details(framework::AppHandle& app, AppState& state, const std::string& details) {
  (void)state.discord_tx.send(discord::SetCustomStatus{details});
  return load_patch_save(app, [&](AppConfig& config) { config.discord_custom_status = details; });
}

std::string get_discord_custom_status(framework::AppHandle& app) { return load_config(app).discord_custom_status; }

void start_mic_monitoring(framework::AppHandle& app, AppState& state, const std::string& window) {
  // Only commands change the watchers and set the flag, one after another on the event loop:
  // read-then-set is safe.
  state.mic_level_watchers.insert(window);
  if (state.mic_monitoring->load()) return;
  state.mic_monitoring->store(true);
  spawn_mic_level_loop(app.shared(), state.mic_monitoring);
}

void stop_mic_monitoring(AppState& state, const std::string& window) {
  state.mic_level_watchers.erase(window);
  if (!state.mic_level_watchers.empty()) return;
  state.mic_monitoring->store(false);
  // The running feed keeps the cleared flag and ends; the next start gets a flag of its own, so a
  // stop and a start within one cycle never leave two feeds running.
  state.mic_monitoring = std::make_shared<std::atomic<bool>>(false);
}

}  // namespace tavu::commands

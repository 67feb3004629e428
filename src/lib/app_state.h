#pragma once
// AppState: the one shared state object, registered once in the managed-state store.

#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "audio/audio_controller.h"
#include "audio/sound/sound_player.h"
#include "audio/voice_gate/voice_gate.h"
#include "integrations/discord/discord_worker.h"
#include "integrations/stream_deck/deck_server.h"
#include "support/guarded.h"

namespace tavu {

namespace framework {
class AppHandle;
}

// The saved values that AppState mirrors under its locks.
struct AppStateValues {
  std::optional<std::string> selected_device;
  std::optional<std::string> hotkey;
  bool ptt_enabled = false;
  bool mute_all_enabled = false;
  bool overlay_enabled = false;
  bool overlay_locked = false;
};

// The mute controller's turn: one mute change at a time holds it, from reading the device to
// its last notice, and it keeps what that notice said.
struct MuteTurn {
  bool announced_muted = false;  // the start-up icons show unmuted
};

struct AppState {
  AppState(audio::VoiceGateSender voice_gate_tx, discord::DiscordSender discord_tx,
           std::shared_ptr<audio::SoundPlayer> sound_player, std::shared_ptr<stream_deck::DeckServer> deck_server,
           AppStateValues values = {}, audio::AudioController audio_controller = audio::AudioController());
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  audio::VoiceGateSender voice_gate_tx;
  discord::DiscordSender discord_tx;
  std::shared_ptr<audio::SoundPlayer> sound_player;
  std::shared_ptr<stream_deck::DeckServer> deck_server;
  std::shared_ptr<std::atomic<bool>> mic_monitoring = std::make_shared<std::atomic<bool>>(false);
  std::set<std::string> mic_level_watchers;  // labels of the windows watching the level; event loop only
  Guarded<std::optional<std::string>> selected_device;
  Guarded<std::optional<std::string>> hotkey;
  Guarded<bool> ptt_enabled;
  Guarded<bool> mute_all_enabled;
  Guarded<bool> overlay_enabled;
  Guarded<bool> overlay_locked;
  Guarded<MuteTurn> mute_turn;
  audio::AudioController audio_controller;
};

// Looks AppState up; a missing one is a fatal stop of the caller.
AppState& app_state(framework::AppHandle& app);

}  // namespace tavu

/*
 * Builds the one AppState from the channels, the shared sound player and deck server and the saved
 * values, and finds it again in the framework's managed-state store under a fixed name.
 */
#include "lib/app_state.h"

#include <utility>

#include "framework/app_handle.h"

namespace tavu {

// Each saved value moves into its own Guarded member, so later readers lock only the value they
// need; mic_monitoring, mic_level_watchers and mute_turn start from their in-class defaults.
AppState::AppState(audio::VoiceGateSender voice_gate_tx, discord::DiscordSender discord_tx,
                   std::shared_ptr<audio::SoundPlayer> sound_player,
                   std::shared_ptr<stream_deck::DeckServer> deck_server, AppStateValues values,
                   audio::AudioController audio_controller)
    : voice_gate_tx(std::move(voice_gate_tx)),
      discord_tx(std::move(discord_tx)),
      sound_player(std::move(sound_player)),
      deck_server(std::move(deck_server)),
      selected_device(std::move(values.selected_device)),
      hotkey(std::move(values.hotkey)),
      ptt_enabled(values.ptt_enabled),
      mute_all_enabled(values.mute_all_enabled),
      overlay_enabled(values.overlay_enabled),
      overlay_locked(values.overlay_locked),
      audio_controller(std::move(audio_controller)) {}

// The lookup name is a fixed text, so every caller gets the same registered object.
AppState& app_state(framework::AppHandle& app) { return app.state<AppState>("tavu::AppState"); }

}  // namespace tavu

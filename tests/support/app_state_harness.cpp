/*
 * Builds the shared state that setup registers, wiring worker queues to the test. The constructor
 * creates three channels: the test keeps every receiving end, the Stream Deck sender goes into the
 * deck server, and the voice gate and Discord senders wait in optionals until register_app_state
 * moves them into the AppState. The destructor and finish_tasks switch off mic monitoring so the
 * level feed can finish.
 */
#include "support/app_state_harness.h"

#include "lib/mute_controller.h"
#include "support/process.h"

namespace tavu::testing {

AppStateHarness::AppStateHarness() {
  // make_channel returns a sender and its queue as a pair.
  auto [voice_gate_tx, voice_gate_queue] = make_channel<audio::VoiceGateCommand>();
  auto [discord_tx, discord_queue] = make_channel<discord::DiscordCommand>();
  auto [deck_tx, deck_queue] = make_channel<stream_deck::DeckRequest>();
  voice_gate_tx_.emplace(std::move(voice_gate_tx));
  discord_tx_.emplace(std::move(discord_tx));
  voice_gate_rx = std::make_unique<Receiver<audio::VoiceGateCommand>>(std::move(voice_gate_queue));
  discord_rx = std::make_unique<Receiver<discord::DiscordCommand>>(std::move(discord_queue));
  deck_rx = std::make_unique<Receiver<stream_deck::DeckRequest>>(std::move(deck_queue));
  // The deck sender moves into the server here, so the deck server is the only sender that can
  // reach deck_rx.
  deck_server = stream_deck::create_deck_server(deck_mute_state_reader(*app), std::move(deck_tx));
}

AppStateHarness::~AppStateHarness() {
  // Without a registered state there is no level feed to end.
  if (!state) return;
  // A running level feed holds the handle; let it end before the handle goes.
  state->mic_monitoring->store(false);
  // Polls until the state's own reference is the only one left.
  wait_until([&] { return state->mic_monitoring.use_count() == 1; });
}

void AppStateHarness::register_app_state(AppStateValues values, std::shared_ptr<audio::AudioBackend> backend) {
  // The senders are moved out and then reset, so this can run only once per harness; a second call
  // would dereference an empty optional.
  state = std::make_shared<AppState>(std::move(*voice_gate_tx_), std::move(*discord_tx_),
                                     std::make_shared<audio::SoundPlayer>(), deck_server, std::move(values),
                                     audio::AudioController(backend ? std::move(backend) : audio));
  voice_gate_tx_.reset();
  discord_tx_.reset();
  app->manage(state);
}

void AppStateHarness::finish_tasks() {
  // Before registration only the run-time is stopped.
  if (state) state->mic_monitoring->store(false);
  app->runtime().stop_and_join();
}

}  // namespace tavu::testing

#pragma once
// Commands called the way the framework calls them: through invoke_handler, against the
// recording application handle, a data-only audio backend and a temporary settings folder.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "audio/voice_gate/voice_gate.h"
#include "commands/invoke_handler.h"
#include "integrations/discord/discord_worker.h"
#include "integrations/stream_deck/deck_server.h"
#include "lib/app_state.h"
#include "lib/settings/settings_store.h"
#include "support/channel.h"
#include "support/fake_app_handle.h"
#include "support/fake_audio_backend.h"
#include "support/process.h"
#include "support/test_home.h"

namespace tavu::testing {

// How a call was answered.
struct Answer {
  bool handled = false;
  int answers = 0;  // resolve and reject calls together
  bool ok = false;
  std::string json;
};

inline Answer invoke(framework::AppHandle& app, const std::string& command, const std::string& data,
                     framework::InvokeBody::Kind kind = framework::InvokeBody::Kind::json) {
  Answer answer;
  framework::Invoke call;
  call.command = command;
  call.body = {kind, data};
  call.window_label = "main";
  call.resolve = [&](std::string json) {
    ++answer.answers;
    answer.ok = true;
    answer.json = std::move(json);
  };
  call.reject = [&](std::string json) {
    ++answer.answers;
    answer.ok = false;
    answer.json = std::move(json);
  };
  answer.handled = commands::invoke_handler(app, call);
  return answer;
}

// Poisons a lock the way a fatal stop does: by unwinding while holding it.
template <class T>
void poison(Guarded<T>& guarded) {
  try {
    auto lock = guarded.lock();
    throw FatalStop("poisoned for the test");
  } catch (const FatalStop&) {
  }
}

class CommandTest : public ::testing::Test {
 protected:
  CommandTest() {
    audio->add_device({"mic-a", "Desk Microphone", false, 0.5f, false}, 0.25f);
    audio->add_device({"mic-b", "Headset Microphone", false, 0.75f, true}, 0.25f);
    auto [gate_tx, gate_queue] = make_channel<audio::VoiceGateCommand>();
    auto [discord_tx, discord_queue] = make_channel<discord::DiscordCommand>();
    auto [deck_tx, deck_queue] = make_channel<stream_deck::DeckRequest>();
    voice_gate_rx.emplace(std::move(gate_queue));
    discord_rx.emplace(std::move(discord_queue));
    deck_rx.emplace(std::move(deck_queue));
    state = std::make_shared<AppState>(std::move(gate_tx), std::move(discord_tx),
                                       std::make_shared<audio::SoundPlayer>(),
                                       stream_deck::create_deck_server(app, std::move(deck_tx)), AppStateValues{},
                                       audio::AudioController(audio));
    app->manage<AppState>(state);
  }

  ~CommandTest() override {
    // A running level feed holds the handle; let it end before the handle goes.
    state->mic_monitoring->store(false);
    wait_until([&] { return state->mic_monitoring.use_count() == 1; });
    state->deck_server.reset();  // it holds the handle, which holds the state
  }

  Answer call(const std::string& command, const std::string& args = "{}") { return invoke(*app, command, args); }
  Answer call_raw(const std::string& command, const std::string& bytes) {
    return invoke(*app, command, bytes, framework::InvokeBody::Kind::raw);
  }

  AppConfig saved() { return load_config(*app); }
  bool settings_written() { return std::filesystem::exists(dir.path() / "config.json"); }

  TempDir dir;
  std::shared_ptr<FakeAppHandle> app = FakeAppHandle::create(dir.path());
  std::shared_ptr<FakeAudioBackend> audio = std::make_shared<FakeAudioBackend>();
  std::optional<Receiver<audio::VoiceGateCommand>> voice_gate_rx;
  std::optional<Receiver<discord::DiscordCommand>> discord_rx;
  std::optional<Receiver<stream_deck::DeckRequest>> deck_rx;
  std::shared_ptr<AppState> state;
};

}  // namespace tavu::testing

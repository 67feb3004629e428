#pragma once
// The mute controller: decides and applies every mute change the program makes, and tells
// the sound, the voice gate, the pages, the icons, Discord and the Stream Deck clients. One
// change at a time, from reading the device to its last notice; a change made elsewhere is
// told the same way, without the sound and the voice gate's reset.

#include <optional>
#include <string>

#include "lib/app_state.h"
#include "support/result.h"

namespace tavu {

namespace framework {
class AppHandle;
}

// The new mute state for a hotkey report, or none when the report changes nothing.
std::optional<bool> decide_mute(bool ptt_enabled, bool pressed, bool mute_all_enabled, bool currently_muted);

// The device the controller acts on: the selected one while it is present, else the default
// capture device (asked while the selection's lock is held); none when neither is found. Fails
// when the selected device cannot be read.
Result<std::optional<audio::AudioDevice>> controlled_device(AppState& state);

// A hotkey press or release (the tray's and the Stream Deck's toggle count as presses).
void handle_mute_hotkey(framework::AppHandle& app, bool pressed);

// Sets the controlled device to `wanted_muted` when it is not in that state already (a Stream
// Deck SetMute, a voice-gate decision).
void apply_wanted_mute(framework::AppHandle& app, bool wanted_muted);

// Sets one endpoint's mute state; on success plays the feedback, resets the voice gate's timer
// (unmute only), emits "mic-status-changed", sets the icons, tells Discord and the Stream Deck.
Status set_mute_and_notify(framework::AppHandle& app, AppState& state, std::string device_id, bool muted);

// Sets the tray icon and the "main" window's icon for a mute state.
void update_mute_icons(framework::AppHandle& app, bool muted);

// From now on the platform's reports of device changes are followed on the run-time: a mute
// state of the controlled device that differs from the last notice is told; with mute-all on,
// a device that appears gets the controlled device's state.
void follow_device_changes(framework::AppHandle& app);

// The Stream Deck server's reader of the registered AppState: the controlled device's mute
// state; false when unreadable. It holds the handle weakly: the handle owns the state, which
// owns the server that keeps the reader.
stream_deck::MuteStateReader deck_mute_state_reader(framework::AppHandle& app);

}  // namespace tavu

#pragma once
// The mute controller: decides and applies every mute change the program makes, and tells
// the sound, the voice gate, the pages, the icons, Discord and the Stream Deck clients.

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

// The selected device, else the default capture device (asked while the lock is held);
// none when nothing is selected and there is no default device.
std::optional<std::string> controlled_device_id(AppState& state);

// A hotkey press or release (the tray's and the Stream Deck's toggle count as presses).
void handle_mute_hotkey(framework::AppHandle& app, bool pressed);

// Sets one endpoint's mute state; on success plays the feedback, resets the voice gate's timer
// (unmute only), emits "mic-status-changed", sets the icons, tells Discord and the Stream Deck.
Status set_mute_and_notify(framework::AppHandle& app, AppState& state, std::string device_id, bool muted);

// Sets the tray icon and the "main" window's icon for a mute state.
void update_mute_icons(framework::AppHandle& app, bool muted);

// The Stream Deck server's reader of the registered AppState: the selected device's mute state,
// else the default capture device's; false when unreadable. It holds the handle weakly: the
// handle owns the state, which owns the server that keeps the reader.
stream_deck::MuteStateReader deck_mute_state_reader(framework::AppHandle& app);

}  // namespace tavu

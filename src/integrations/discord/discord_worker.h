#pragma once
// The Discord rich-presence worker, driven by DiscordCommand messages. It owns the connection
// to the Discord desktop client and all presence state, on a thread of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "support/channel.h"

namespace tavu::discord {

struct SetPresenceEnabled {
  bool enabled;
};
struct SetMuted {
  bool muted;
};
struct SetCustomStatus {
  std::string text;
};

using DiscordCommand = std::variant<SetPresenceEnabled, SetMuted, SetCustomStatus>;
using DiscordSender = Sender<DiscordCommand>;
using DiscordReceiver = Receiver<DiscordCommand>;

class DiscordIpcClient;

// Starts discord_worker on a detached thread; a thread that cannot be created is a fatal stop.
DiscordSender spawn_discord_worker();

// Handles each message to its end, in arrival order, until every sender is gone.
void discord_worker(DiscordReceiver commands);

// Shows the muted activity (or clears it when unmuted) through `client`; false on failure
// and without a client.
bool update_discord_presence(DiscordIpcClient* client, bool muted, std::optional<int64_t> start_time,
                             const std::string& details);

}  // namespace tavu::discord

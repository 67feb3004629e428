#pragma once
// The Discord rich-presence worker, driven by DiscordCommand messages.

#include <string>
#include <variant>

#include "support/channel.h"

namespace tavu::discord {

struct SetPresenceEnabled { bool enabled; };
struct SetMuted { bool muted; };
struct SetCustomStatus { std::string text; };

using DiscordCommand = std::variant<SetPresenceEnabled, SetMuted, SetCustomStatus>;
using DiscordSender = Sender<DiscordCommand>;

DiscordSender spawn_discord_worker();

}  // namespace tavu::discord

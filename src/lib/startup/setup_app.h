#pragma once
// The start-up step the framework runs once on the event loop, after creating the windows.

#include <cstdint>
#include <memory>
#include <optional>

#include "audio/sound/sound_player.h"
#include "audio/voice_gate/voice_gate.h"
#include "framework/app_handle.h"
#include "integrations/discord/discord_worker.h"
#include "support/result.h"

namespace tavu {

// What `run` hands to the start-up step.
struct StartupValues {
  audio::VoiceGateSender voice_gate_tx;
  discord::DiscordSender discord_tx;
  std::shared_ptr<audio::SoundPlayer> sound_player;
};

Status setup_app(framework::AppHandle& app, StartupValues values);

// A saved overlay coordinate as a physical pixel: truncated toward zero, clamped to the
// 32-bit range, NaN as 0.
int32_t overlay_coordinate(double saved);
framework::PhysicalPosition overlay_start_position(std::optional<double> x, std::optional<double> y);

}  // namespace tavu

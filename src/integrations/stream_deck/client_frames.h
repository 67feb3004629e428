#pragma once
// What the server makes of a client's frames, and the checks of its handshake.

#include <optional>
#include <string>
#include <string_view>

#include "integrations/stream_deck/deck_server.h"

namespace tavu::stream_deck {

// A binary frame's payload as text: itself when valid UTF-8, else "Binary Data<length=N>".
std::string binary_frame_text(std::string payload);

// The command a frame's text asks for: "mute" with "muted" present, or "toggle".
std::optional<DeckCommand> client_frame_command(std::string_view text);

// The status frame's compact text.
std::string status_frame_text(bool muted);

// An Origin that a web page sends: an http:// or https:// origin, or "null" (sandboxed pages).
// Such a page must not drive the microphone; native clients send no Origin.
bool is_web_page_origin(std::string_view origin);

}  // namespace tavu::stream_deck

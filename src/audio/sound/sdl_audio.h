#pragma once
// One start of SDL's audio subsystem for the whole process (output and capture share it).
// The driver is chosen here, from SDL_AUDIODRIVER when set.

#include <SDL.h>

#include "support/result.h"

namespace tavu::audio {

inline const Status& ensure_sdl_audio() {
  static const Status status = []() -> Status {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return make_error(SDL_GetError());
    return {};
  }();
  return status;
}

}  // namespace tavu::audio

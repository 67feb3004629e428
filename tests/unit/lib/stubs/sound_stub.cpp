// Link stand-in for tavu_sound until it is in the build.
#include "audio/sound/sound_player.h"

namespace tavu::audio {

void play_mute_feedback(SoundPlayer&, bool) {}

}  // namespace tavu::audio

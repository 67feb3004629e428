#pragma once
// Sound files recognised by their content (WAV, FLAC, Ogg Vorbis, MP3 among them), decoded into
// memory.

#include <cstddef>
#include <cstdint>
#include <string>

#include "audio/sound/decoded_sound.h"
#include "support/result.h"

namespace tavu::audio {

inline constexpr size_t kFileReadBufferSize = 8192;
// What the sound server takes.
inline constexpr int kMaxSoundChannels = 32;
inline constexpr uint32_t kMaxSoundRate = 384000;
// A longer file is cut there (a minute of 48 kHz stereo, 23 MB in memory).
inline constexpr size_t kMaxSoundSamples = 48000 * 2 * 60;

// Reads the whole file on the calling thread. Fails when it cannot be opened or its content is
// not a known sound format.
Result<DecodedSound> decode_sound_file(const std::string& path);

}  // namespace tavu::audio

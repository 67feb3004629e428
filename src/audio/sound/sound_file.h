#pragma once
// Sound files recognised by their content (WAV, FLAC, Ogg Vorbis, MP3 among them).

#include <memory>
#include <string>

#include "audio/sound/source.h"
#include "support/result.h"

namespace tavu::audio {

inline constexpr size_t kFileReadBufferSize = 8192;

// Opens the file and recognises its format on the calling thread; the returned source decodes
// as it is read. Fails when the file cannot be opened or its content is not a known sound format.
Result<std::unique_ptr<Source>> open_sound_file(const std::string& path);

}  // namespace tavu::audio

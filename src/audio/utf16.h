#pragma once
// UTF-16 <-> UTF-8 for the platform texts (Windows ids, names and paths).

#include <string>
#include <string_view>

#include "support/result.h"

namespace tavu::audio {

// Fails with "invalid utf-16: lone surrogate found".
Result<std::string> utf16_to_utf8(std::u16string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Invalid UTF-8 sequences become U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace tavu::audio

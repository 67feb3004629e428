#pragma once
// UTF-8: encoding one code point, reading one sequence, validating or repairing a text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavu {

// Appends `code_point` (at most U+10FFFF; surrogates are the caller's concern) as UTF-8.
void append_utf8(std::string& out, char32_t code_point);

struct Utf8Sequence {
  char32_t code_point;
  std::size_t length;  // bytes
};

// The sequence starting at byte `at`; none when it is truncated, overlong, a surrogate, beyond
// U+10FFFF or not a sequence at all.
std::optional<Utf8Sequence> read_utf8(std::string_view text, std::size_t at);

bool is_valid_utf8(std::string_view text);

// The text with every byte that starts no valid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace tavu

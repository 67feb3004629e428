/*
 * Converts between UTF-16 and UTF-8. Both UTF-16 decoders share one loop that asks a callback
 * about each lone surrogate: the strict form fails, the lossy one writes U+FFFD.
 */
#include "audio/utf16.h"

#include <optional>

#include "support/utf8.h"

namespace tavu::audio {
namespace {

constexpr char32_t replacement = 0xFFFD;

// Decodes, calling on_lone for every unpaired surrogate; stops when it returns false.
template <class OnLone>
std::optional<std::string> decode(std::u16string_view text, OnLone on_lone) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    // A high surrogate pairs only when a low one follows: D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[i + 1]} - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (!on_lone()) return std::nullopt;
      append_utf8(out, replacement);
    } else {
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace

Result<std::string> utf16_to_utf8(std::u16string_view text) {
  auto out = decode(text, [] { return false; });
  if (!out) return make_error("invalid utf-16: lone surrogate found");
  return std::move(*out);
}

std::string utf16_to_utf8_lossy(std::u16string_view text) {
  return *decode(text, [] { return true; });
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    auto sequence = read_utf8(text, i);
    if (!sequence) {
      out += static_cast<char16_t>(replacement);
      // Skips a single byte, so each invalid byte becomes its own U+FFFD.
      ++i;
      continue;
    }
    char32_t c = sequence->code_point;
    // Code points above U+FFFF split into a surrogate pair: U+1F600 becomes D83D DE00.
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += sequence->length;
  }
  return out;
}

}  // namespace tavu::audio

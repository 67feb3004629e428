/*
 * Encodes and decodes UTF-8 by hand: read_utf8 decodes one sequence and rejects anything
 * malformed, is_valid_utf8 walks a text sequence by sequence with it, and utf8_lossy copies valid
 * sequences while turning each bad byte into U+FFFD.
 */
#include "support/utf8.h"

namespace tavu {

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two bytes hold 11 bits: e.g. U+00E9 gives 0xC3 0xA9.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<Utf8Sequence> read_utf8(std::string_view text, std::size_t at) {
  // at must be below text.size(); the lead byte is read without a bounds check.
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length;
  char32_t code;
  if (lead < 0x80) {
    return Utf8Sequence{lead, 1};
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  // The lead byte fixes the length; fewer bytes left than that means a truncated sequence.
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
  // kSmallest rejects overlong forms: 0xC0 0x80 decodes to 0, below the two-byte minimum 0x80, so
  // it fails.
  if (code < kSmallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Utf8Sequence{code, length};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    auto sequence = read_utf8(text, i);
    if (!sequence) return false;
    i += sequence->length;
  }
  return true;
}

std::string utf8_lossy(std::string_view text) {
  // Valid input is copied whole, skipping the per-sequence rebuild.
  if (is_valid_utf8(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    if (auto sequence = read_utf8(text, i)) {
      out.append(text.substr(i, sequence->length));
      i += sequence->length;
    } else {
      append_utf8(out, 0xFFFD);
      // Only one byte is skipped, so a valid sequence after a bad byte is still found: bytes 0xFF
      // 'A' become U+FFFD then A.
      ++i;
    }
  }
  return out;
}

}  // namespace tavu

/*
 * Builds a minimal PNG without a compression library. Each RGBA row gets a leading filter byte,
 * and the rows are wrapped in a zlib stream of stored deflate blocks. The result is written after
 * the signature as IHDR, IDAT and IEND chunks, each closed by a CRC-32. base64_encode and
 * png_data_url turn the bytes into a data URL.
 */
#include "audio/png_data_url.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tavu::audio {
namespace {

uint32_t crc32(std::span<const uint8_t> bytes, uint32_t crc = 0) {
  // The 256-entry table is built once, on the first call, and reused afterwards.
  static const auto table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  // Inverting before and after lets a previous result be passed back as crc to continue over more
  // bytes.
  crc = ~crc;
  for (uint8_t b : bytes) crc = table[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_chunk(std::vector<uint8_t>& out, std::string_view type, std::span<const uint8_t> data) {
  // The length counts only the data, but the CRC covers type and data, which is why start is taken
  // before the type is appended.
  put_u32(out, static_cast<uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32(std::span(out).subspan(start)));
}

// A zlib stream of stored (uncompressed) deflate blocks: icons are small.
std::vector<uint8_t> zlib_stored(std::span<const uint8_t> data) {
  std::vector<uint8_t> out = {0x78, 0x01};
  std::size_t pos = 0;
  // A do-while, so even empty input yields one final block.
  do {
    // A stored block's length must fit the 16-bit LEN field.
    const std::size_t n = std::min<std::size_t>(data.size() - pos, 65535);
    const bool last = pos + n == data.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(n));
    out.push_back(static_cast<uint8_t>(n >> 8));
    // NLEN is the ones' complement of LEN, low byte first like LEN.
    out.push_back(static_cast<uint8_t>(~n));
    out.push_back(static_cast<uint8_t>(~n >> 8));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
               data.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < data.size());
  // Adler-32 of the uncompressed bytes, stored big-endian as the zlib trailer.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(out, (b << 16) | a);
  return out;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_png_rgba(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  constexpr uint64_t max_side = 1u << 14;
  if (width == 0 || height == 0 || width > max_side || height > max_side) return std::nullopt;
  // Computed in size_t so width*4*height cannot wrap; a 2×1 image must supply exactly 8 bytes.
  const std::size_t row = std::size_t{width} * 4;
  if (rgba.size() != row * height) return std::nullopt;

  std::vector<uint8_t> raw;
  raw.reserve((row + 1) * height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter: none
    auto line = rgba.subspan(y * row, row);
    raw.insert(raw.end(), line.begin(), line.end());
  }

  std::vector<uint8_t> header;
  put_u32(header, width);
  put_u32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, no filter set, no interlace

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  put_chunk(png, "IHDR", header);
  put_chunk(png, "IDAT", zlib_stored(raw));
  put_chunk(png, "IEND", {});
  return png;
}

std::string base64_encode(std::span<const uint8_t> bytes) {
  static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) out += alphabet[(v >> shift) & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    // One leftover byte gives two characters and "==", two give three characters and "="; "M"
    // encodes as TQ==.
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (rest == 2 ? uint32_t{bytes[i + 1]} << 8 : 0);
    out += alphabet[(v >> 18) & 63];
    out += alphabet[(v >> 12) & 63];
    out += rest == 2 ? alphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string png_data_url(std::span<const uint8_t> png) { return "data:image/png;base64," + base64_encode(png); }

}  // namespace tavu::audio

#pragma once
// The read-only asset table the build generates from the front-end build output, and its lookup.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavu::config {

struct AssetSlot {
  std::string_view key;
  std::span<const uint8_t> stored;  // one Brotli stream
};

struct AssetDisplacement {
  uint32_t d1;
  uint32_t d2;
};

struct AssetTable {
  uint64_t seed;
  std::span<const AssetSlot> slots;
  std::span<const AssetDisplacement> displacements;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" of each decoded script
};

// The slot holding exactly `key`; none when absent (an empty table answers none at once).
const AssetSlot* find_asset(const AssetTable& table, std::string_view key);

// Decodes one Brotli stream through 4096-byte input and output windows; none unless it decodes completely.
std::optional<std::vector<uint8_t>> brotli_decode(std::span<const uint8_t> stored);

namespace generated {
extern const AssetTable kAssetTable;
}

}  // namespace tavu::config

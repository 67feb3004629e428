#pragma once
// The perfect hash of the asset table, shared by the build-time packer and the run-time lookup:
// one 64-bit hash of the key gives a bucket and two slot factors; the bucket's displacement pair
// picks the slot.

#include <cstdint>
#include <string_view>

namespace tavu::config {

struct KeyHash {
  uint32_t bucket;
  uint32_t f1;
  uint32_t f2;
};

// FNV-1a over the seed and the key, then a final mix; split into three 21-bit parts.
constexpr KeyHash hash_key(uint64_t seed, std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (char c : key) {
    h ^= static_cast<uint8_t>(c);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  constexpr uint64_t mask = (1u << 21) - 1;
  return {static_cast<uint32_t>((h >> 42) & mask), static_cast<uint32_t>((h >> 21) & mask),
          static_cast<uint32_t>(h & mask)};
}

constexpr uint32_t slot_of(const KeyHash& h, uint32_t d1, uint32_t d2, uint32_t slots) {
  return static_cast<uint32_t>((static_cast<uint64_t>(h.f2) + static_cast<uint64_t>(h.f1) * d1 + d2) % slots);
}

}  // namespace tavu::config

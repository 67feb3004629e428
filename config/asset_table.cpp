/*
 * Reads the generated asset table. find_asset hashes a key with the table's seed, takes its
 * bucket's displacement pair and computes the one slot the key could occupy, then compares the
 * stored key to reject absent keys that land on another key's slot. brotli_decode then expands
 * that slot's stored bytes, so a lookup costs one hash, one displacement read and one string
 * compare before decoding.
 */
#include "asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "asset_hash.h"

namespace tavu::config {
namespace {

constexpr size_t kWindow = 4096;

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

const AssetSlot* find_asset(const AssetTable& table, std::string_view key) {
  // Without this check the modulo by the span sizes below would divide by zero.
  if (table.slots.empty() || table.displacements.empty()) return nullptr;
  const KeyHash h = hash_key(table.seed, key);
  const AssetDisplacement& d = table.displacements[h.bucket % table.displacements.size()];
  const AssetSlot& slot = table.slots[slot_of(h, d.d1, d.d2, static_cast<uint32_t>(table.slots.size()))];
  if (slot.key != key) return nullptr;
  return &slot;
}

std::optional<std::vector<uint8_t>> brotli_decode(std::span<const uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::vector<uint8_t> out;
  // Only a starting size: the vector grows past the compressed size as decoded output is appended.
  out.reserve(stored.size());
  uint8_t input[kWindow];
  uint8_t output[kWindow];
  size_t consumed = 0;
  size_t available_in = 0;
  const uint8_t* next_in = input;
  for (;;) {
    // Refills the input window only once the decoder has taken all of the previous chunk, because
    // next_in may still point into it.
    if (available_in == 0 && consumed < stored.size()) {
      available_in = std::min(kWindow, stored.size() - consumed);
      std::copy_n(stored.data() + consumed, available_in, input);
      consumed += available_in;
      next_in = input;
    }
    size_t available_out = kWindow;
    uint8_t* next_out = output;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // Whatever the decoder wrote this round is kept before the result is examined, so output
    // written just before success is not lost.
    out.insert(out.end(), output, next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0 || consumed != stored.size()) return std::nullopt;  // trailing bytes
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        if (consumed == stored.size()) return std::nullopt;  // truncated stream
        break;
      // The output window filled up; the next round drains it again with the same remaining input.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      default:
        return std::nullopt;
    }
  }
}

}  // namespace tavu::config

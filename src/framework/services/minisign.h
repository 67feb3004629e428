#pragma once
// Verification of minisign signatures (Ed25519; the plain "Ed" and the pre-hashed "ED" forms).

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "support/result.h"

namespace tavu::framework {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

// Reads a public key given as the key file (a comment line and the key line), the key file in
// standard base64 (the form the configuration holds), or the key line alone.
Result<MinisignPublicKey> parse_minisign_public_key(const std::string& text);

// Checks a signature file (as text, or in standard base64) over `data`: the key id, the
// signature and the global signature over the trusted comment.
Status verify_minisign(std::span<const uint8_t> data, const std::string& signature, const MinisignPublicKey& key);

}  // namespace tavu::framework

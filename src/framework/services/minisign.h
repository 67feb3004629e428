#pragma once
// Verification of minisign signatures (Ed25519; the plain "Ed" and the pre-hashed "ED" forms).

#include <array>
#include <cstdint>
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

// Checks a signature file (as text, or in standard base64) over the whole file open as `fd`:
// the key id, the signature and the global signature over the trusted comment. The file is read
// piece by piece, or mapped for the plain form, never copied into memory whole.
Status verify_minisign_file(int fd, const std::string& signature, const MinisignPublicKey& key);

}  // namespace tavu::framework

/*
 * Checks minisign signatures of downloaded update files with libsodium's Ed25519. A public key
 * text is parsed into its key id and key. A signature text gives the algorithm, the key id, the
 * file signature and a global signature over the trusted comment. The file is checked first,
 * either by hashing it in pieces for the prehashed form or by mapping it for the plain form. The
 * trusted comment is then checked against the same key. Key and signature texts may be given as
 * they are or base64-encoded whole.
 */
#include "framework/services/minisign.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <sstream>
#include <vector>

namespace tavu::framework {
namespace {

constexpr const char* kUntrusted = "untrusted comment:";
constexpr const char* kTrusted = "trusted comment: ";

bool sodium_ready() {
  // Initialised once per process. sodium_init returns 1 when already done, which also counts as
  // ready.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<uint8_t>> from_base64(const std::string& text) {
  // Base64 yields at most 3 bytes per 4 characters. The slack covers rounding, and the vector is
  // cut to the decoded length.
  std::vector<uint8_t> out(text.size() * 3 / 4 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return std::nullopt;
  out.resize(length);
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Strips the carriage return of CRLF files so prefix checks and base64 decoding see the same
    // text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A file's text when given as is; when given in base64, the decoded text.
std::string file_text(const std::string& given) {
  if (starts_with(given, kUntrusted)) return given;
  // Text that cannot be decoded, or that decodes to something without the comment line, is used as
  // given.
  if (auto decoded = from_base64(given)) {
    std::string text(decoded->begin(), decoded->end());
    if (starts_with(text, kUntrusted)) return text;
  }
  return given;
}

constexpr const char* kMismatch = "the update's signature does not match the downloaded file";

Status read_error(int code) {
  return make_error(std::string("cannot read the downloaded file: ") + std::strerror(code));
}

// The "ED" form signs the file's BLAKE2b-512 hash, read piece by piece.
Status verify_prehashed(int fd, const uint8_t* signature, const MinisignPublicKey& key) {
  crypto_generichash_state state;
  std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
  crypto_generichash_init(&state, nullptr, 0, digest.size());
  std::vector<uint8_t> piece(1 << 16);
  // pread at an explicit offset leaves the descriptor's file position untouched. A read
  // interrupted by a signal is retried.
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, piece.data(), piece.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return read_error(errno);
    if (n == 0) break;
    crypto_generichash_update(&state, piece.data(), static_cast<std::size_t>(n));
    at += n;
  }
  crypto_generichash_final(&state, digest.data(), digest.size());
  if (crypto_sign_verify_detached(signature, digest.data(), digest.size(), key.key.data()) != 0)
    return make_error(kMismatch);
  return {};
}

// The plain "Ed" form signs the file itself, which is mapped rather than read into memory.
Status verify_plain(int fd, const uint8_t* signature, const MinisignPublicKey& key) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return read_error(errno);
  const auto size = static_cast<std::size_t>(info.st_size);
  // An empty file is not mapped; data then points at a local byte so the verify call gets a valid
  // pointer with length 0.
  const uint8_t empty = 0;
  const uint8_t* data = &empty;
  void* mapped = MAP_FAILED;
  if (size > 0) {
    mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return read_error(errno);
    data = static_cast<const uint8_t*>(mapped);
  }
  const int verified = crypto_sign_verify_detached(signature, data, size, key.key.data());
  // Unmapped before the result is checked, so both outcomes release the mapping.
  if (mapped != MAP_FAILED) ::munmap(mapped, size);
  if (verified != 0) return make_error(kMismatch);
  return {};
}

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(const std::string& text) {
  if (!sodium_ready()) return make_error("the signature library could not be initialised");
  const std::string file = file_text(text);
  auto lines = lines_of(file);
  // The key is either the second line after an untrusted comment or the whole text taken as one
  // base64 line.
  std::string key_line = lines.size() >= 2 && starts_with(lines[0], kUntrusted) ? lines[1] : file;
  auto bytes = from_base64(key_line);
  // The 42 bytes are the two algorithm bytes "Ed", an 8-byte key id and the 32-byte Ed25519 key,
  // copied out below.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
    return make_error("the update public key is not a minisign Ed25519 public key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
  std::memcpy(key.key.data(), bytes->data() + 10, 32);
  return key;
}

Status verify_minisign_file(int fd, const std::string& signature, const MinisignPublicKey& key) {
  if (!sodium_ready()) return make_error("the signature library could not be initialised");
  auto lines = lines_of(file_text(signature));
  // The expected lines are the untrusted comment, the base64 signature, the trusted comment and
  // the base64 global signature.
  if (lines.size() < 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
    return make_error("the update signature is not a minisign signature");
  auto sig = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  // The 74 bytes are two algorithm bytes, the 8-byte key id and the 64-byte signature.
  if (!sig || sig->size() != 74 || !global || global->size() != crypto_sign_BYTES)
    return make_error("the update signature is not a minisign signature");
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool plain = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !plain) return make_error("the update signature uses an unknown algorithm");
  // The key id is compared before any file data is read, so a signature made with another key
  // fails early.
  if (std::memcmp(sig->data() + 2, key.key_id.data(), 8) != 0)
    return make_error("the update is signed with another key than the configured one");
  const uint8_t* signature_bytes = sig->data() + 10;

  auto verified = prehashed ? verify_prehashed(fd, signature_bytes, key) : verify_plain(fd, signature_bytes, key);
  if (!verified) return verified;

  // The global signature covers the file signature followed by the trusted comment text without
  // its prefix.
  const std::string trusted = lines[2].substr(std::strlen(kTrusted));
  std::vector<uint8_t> signed_comment(signature_bytes, signature_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
    return make_error("the update signature's trusted comment has been altered");
  return {};
}

}  // namespace tavu::framework

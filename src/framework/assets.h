#pragma once
// The embedded asset service: the front-end build output, compressed, read-only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::framework {

class AppHandle;

struct AssetEntry {
  std::string_view key;             // "/index.html"
  std::span<const uint8_t> stored;  // the compressed bytes as the table holds them
};

class Assets {
 public:
  virtual ~Assets() = default;
  // Called once with the running application.
  virtual void setup(AppHandle& app) = 0;
  // The decoded bytes of the entry with exactly this key, in a new buffer; none when absent or undecodable.
  virtual std::optional<std::vector<uint8_t>> get(std::string_view key) const = 0;
  virtual std::vector<AssetEntry> list() const = 0;
  // Content-security hashes ("'sha256-…'") that apply to the page with this key.
  virtual std::vector<std::string> content_hashes(std::string_view page_key) const = 0;
};

}  // namespace tavu::framework

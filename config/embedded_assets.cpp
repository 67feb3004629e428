#include "embedded_assets.h"

namespace tavu::config {

std::optional<std::vector<uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  const AssetSlot* slot = find_asset(table_, key);
  if (!slot) return std::nullopt;
  return brotli_decode(slot->stored);
}

std::vector<framework::AssetEntry> EmbeddedAssets::list() const {
  std::vector<framework::AssetEntry> entries;
  for (const AssetSlot& slot : table_.slots) entries.push_back({slot.key, slot.stored});
  return entries;
}

std::vector<std::string> EmbeddedAssets::content_hashes(std::string_view) const {
  // The build's pages carry no inline scripts or styles, so no page adds hashes of its own.
  return {table_.script_hashes.begin(), table_.script_hashes.end()};
}

}  // namespace tavu::config

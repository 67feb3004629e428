#pragma once
// The asset service over the table the build generates from the front-end build output.

#include <memory>

#include "asset_table.h"
#include "framework/assets.h"

namespace tavu::config {

class EmbeddedAssets : public framework::Assets {
 public:
  explicit EmbeddedAssets(const AssetTable& table = generated::kAssetTable) : table_(table) {}
  void setup(framework::AppHandle&) override {}
  std::optional<std::vector<uint8_t>> get(std::string_view key) const override;
  std::vector<framework::AssetEntry> list() const override;
  std::vector<std::string> content_hashes(std::string_view page_key) const override;

 private:
  const AssetTable& table_;
};

}  // namespace tavu::config

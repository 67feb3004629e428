// Build-time packer: compresses every file of the front-end build output with Brotli and writes
// the C++ source of the read-only asset table (perfect-hash slots, stored bytes, script hashes).
//
//   tavu_asset_pack DIST_DIR OUTPUT.cpp

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "asset_hash.h"

namespace fs = std::filesystem;
using tavu::config::hash_key;
using tavu::config::KeyHash;
using tavu::config::slot_of;

namespace {

struct Asset {
  std::string key;
  std::string content;
  std::string stored;
};

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string brotli_compress(const std::string& input) {
  size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, input.size(),
                             reinterpret_cast<const uint8_t*>(input.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string sha256_csp_hash(const std::string& content) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(content.data()), content.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + b64 + "'";
}

struct Layout {
  uint64_t seed = 0;
  std::vector<std::pair<uint32_t, uint32_t>> displacements;
  std::vector<int> slots;  // slot -> asset index, -1 when free
};

// Places every key in its own slot (buckets largest first); none when this seed does not work.
std::optional<Layout> try_layout(const std::vector<Asset>& assets, uint64_t seed) {
  const uint32_t n = static_cast<uint32_t>(assets.size());
  const uint32_t bucket_count = std::max<uint32_t>(1, (n + 3) / 4);
  std::vector<KeyHash> hashes;
  for (const auto& a : assets) hashes.push_back(hash_key(seed, a.key));
  std::vector<std::vector<uint32_t>> buckets(bucket_count);
  for (uint32_t i = 0; i < n; ++i) buckets[hashes[i].bucket % bucket_count].push_back(i);
  std::vector<uint32_t> order(bucket_count);
  for (uint32_t b = 0; b < bucket_count; ++b) order[b] = b;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return buckets[a].size() > buckets[b].size(); });

  Layout layout{seed, std::vector<std::pair<uint32_t, uint32_t>>(bucket_count, {0, 0}), std::vector<int>(n, -1)};
  for (uint32_t b : order) {
    bool placed = buckets[b].empty();
    for (uint32_t d1 = 0; d1 < n && !placed; ++d1) {
      for (uint32_t d2 = 0; d2 < n && !placed; ++d2) {
        std::vector<uint32_t> taken;
        bool fits = true;
        for (uint32_t i : buckets[b]) {
          uint32_t s = slot_of(hashes[i], d1, d2, n);
          if (layout.slots[s] != -1 || std::find(taken.begin(), taken.end(), s) != taken.end()) {
            fits = false;
            break;
          }
          taken.push_back(s);
        }
        if (!fits) continue;
        for (size_t k = 0; k < taken.size(); ++k) layout.slots[taken[k]] = static_cast<int>(buckets[b][k]);
        layout.displacements[b] = {d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

void write_bytes(std::ostream& out, const std::string& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 24 == 0) out << "\n   ";
    out << ' ' << static_cast<unsigned>(static_cast<uint8_t>(bytes[i])) << ',';
  }
}

std::string cxx_string(const std::string& text) {
  std::ostringstream out;
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out << '\\' << c;
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
    } else {
      out << c;
    }
  }
  out << '"';
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: tavu_asset_pack DIST_DIR OUTPUT.cpp\n";
    return 2;
  }
  if (sodium_init() < 0) return 1;
  const fs::path dist = argv[1];
  std::vector<Asset> assets;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    Asset a;
    a.key = "/" + fs::relative(entry.path(), dist).generic_string();
    a.content = read_all(entry.path());
    a.stored = brotli_compress(a.content);
    assets.push_back(std::move(a));
  }
  std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });

  std::optional<Layout> layout;
  for (uint64_t seed = 0; !layout && !assets.empty(); ++seed) layout = try_layout(assets, seed);

  std::ostringstream out;
  out << "// Generated by tavu_asset_pack from the front-end build output. Do not edit.\n"
      << "#include \"asset_table.h\"\n\nnamespace tavu::config::generated {\nnamespace {\n";
  for (size_t i = 0; i < assets.size(); ++i) {
    out << "// " << assets[i].key << ": " << assets[i].content.size() << " bytes decoded\n";
    out << "const uint8_t kStored" << i << "[] = {";
    write_bytes(out, assets[i].stored);
    out << "\n};\n";
  }
  out << "const AssetSlot kSlotArray[] = {\n";
  if (layout) {
    for (int index : layout->slots) {
      out << "    {" << cxx_string(assets[index].key) << ", {kStored" << index << ", " << assets[index].stored.size()
          << "}},\n";
    }
  } else {
    out << "    {\"\", {}},\n";
  }
  out << "};\nconst AssetDisplacement kDisplacementArray[] = {\n";
  if (layout) {
    for (auto [d1, d2] : layout->displacements) out << "    {" << d1 << ", " << d2 << "},\n";
  } else {
    out << "    {0, 0},\n";
  }
  out << "};\nconst std::string_view kScriptHashArray[] = {\n";
  size_t scripts = 0;
  for (const auto& a : assets) {
    if (a.key.size() > 3 && a.key.ends_with(".js")) {
      out << "    " << cxx_string(sha256_csp_hash(a.content)) << ",\n";
      ++scripts;
    }
  }
  if (scripts == 0) out << "    \"\",\n";
  out << "};\n}  // namespace\n\n";
  out << "const AssetTable kAssetTable{\n"
      << "    " << (layout ? layout->seed : 0) << "ull,\n"
      << "    std::span<const AssetSlot>(kSlotArray, " << assets.size() << "),\n"
      << "    std::span<const AssetDisplacement>(kDisplacementArray, " << (layout ? layout->displacements.size() : 0)
      << "),\n"
      << "    std::span<const std::string_view>(kScriptHashArray, " << scripts << "),\n};\n\n"
      << "}  // namespace tavu::config::generated\n";

  std::ofstream file(argv[2], std::ios::binary);
  file << out.str();
  return file ? 0 : 1;
}

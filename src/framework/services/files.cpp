/*
 * Reads a whole file in binary mode into a string, failing when it cannot be opened or the read
 * goes bad.
 */
#include "framework/services/files.h"

#include <fstream>
#include <sstream>

namespace tavu::framework {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot read " + path.string());
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return make_error("cannot read " + path.string());
  return out.str();
}

}  // namespace tavu::framework

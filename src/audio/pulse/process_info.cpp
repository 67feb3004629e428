// Process names on Linux: the executable behind /proc/PID/exe.
#include <unistd.h>

#include <string>

#include "audio/audio_controller.h"
#include "support/utf8.h"

namespace tavu::audio {

ProcessNameAndPath process_name_and_path(uint32_t process_id) {
  const std::string link = "/proc/" + std::to_string(process_id) + "/exe";
  std::string path(4096, '\0');
  const ssize_t length = readlink(link.c_str(), path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {"Unknown", std::nullopt};
  path.resize(static_cast<std::size_t>(length));
  path = utf8_lossy(path);  // file names are bytes; the pages get UTF-8
  const auto slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return {std::move(name), std::move(path)};
}

}  // namespace tavu::audio

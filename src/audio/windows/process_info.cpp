// Process names on Windows: the full image path of the process.
#include <windows.h>

#include "audio/audio_controller.h"
#include "audio/utf16.h"
#include "support/windows_handles.h"

namespace tavu::audio {

// Opens the process with limited query rights. If it cannot be opened, or its image path cannot be
// read, the name is "Unknown" and there is no path.
ProcessNameAndPath process_name_and_path(uint32_t process_id) {
  const WindowsHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return {"Unknown", std::nullopt};
  wchar_t buffer[1024] = {};
  // On input the size is the buffer's capacity in characters. On success the call replaces it with
  // the path's length without the terminator, so the view below covers only the path.
  DWORD size = 1024;
  if (!QueryFullProcessImageNameW(process.get(), 0, buffer, &size)) return {"Unknown", std::nullopt};
  std::string path = utf16_to_utf8_lossy({reinterpret_cast<const char16_t*>(buffer), size});
  // The name is what follows the last backslash or slash: "C:\Tools\app.exe" gives "app.exe". A
  // path with neither becomes the name whole.
  const auto separator = path.find_last_of("\\/");
  std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  return {std::move(name), std::move(path)};
}

}  // namespace tavu::audio

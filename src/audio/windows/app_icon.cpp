// Application icons on Windows: the shell's large icon of the executable as a PNG data URL.
#include <windows.h>  // first: the other Windows headers build on it

#include <shellapi.h>

#include <vector>

#include "audio/audio_controller.h"
#include "audio/png_data_url.h"
#include "audio/utf16.h"
#include "support/windows_handles.h"

namespace tavu::audio {
namespace {

// The colour bitmap's pixels as top-down RGBA; the mask is never used.
std::optional<std::vector<uint8_t>> icon_pixels(HICON icon, LONG& width, LONG& height) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  const GdiObject<HBITMAP> colour(info.hbmColor), mask(info.hbmMask);  // both are the caller's
  if (!colour) return std::nullopt;
  const DeviceContext dc(CreateCompatibleDC(nullptr));
  if (!dc) return std::nullopt;
  BITMAP bitmap{};
  if (GetObjectW(colour.get(), sizeof bitmap, &bitmap) == 0 || bitmap.bmWidth <= 0 || bitmap.bmHeight <= 0)
    return std::nullopt;
  width = bitmap.bmWidth;
  height = bitmap.bmHeight;
  std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);

  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  header.bmiHeader.biWidth = width;
  header.bmiHeader.biHeight = -height;  // rows top-down
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  if (GetDIBits(dc.get(), colour.get(), 0, static_cast<UINT>(height), pixels.data(), &header, DIB_RGB_COLORS) == 0)
    return std::nullopt;

  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);  // BGRA to RGBA
  return pixels;
}

}  // namespace

std::optional<std::string> app_icon_data_url(const std::string& executable_path) {
  const std::u16string path = utf8_to_utf16(executable_path);
  SHFILEINFOW file_info{};
  if (SHGetFileInfoW(reinterpret_cast<const wchar_t*>(path.c_str()), 0, &file_info, sizeof file_info, SHGFI_ICON) ==
          0 ||
      !file_info.hIcon || file_info.hIcon == reinterpret_cast<HICON>(INVALID_HANDLE_VALUE))
    return std::nullopt;
  const IconHandle icon(file_info.hIcon);
  LONG width = 0, height = 0;
  const auto pixels = icon_pixels(icon.get(), width, height);
  if (!pixels) return std::nullopt;
  const auto png = encode_png_rgba(static_cast<uint32_t>(width), static_cast<uint32_t>(height), *pixels);
  if (!png) return std::nullopt;
  return png_data_url(*png);
}

}  // namespace tavu::audio

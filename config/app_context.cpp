/*
 * Fills the framework context from compiled-in constants. build_context gathers identity, two
 * window configurations, the updater plugin settings, package information, the default icon, the
 * embedded assets, the window permissions and the installer kind. Each part comes from its own
 * function, so each can also be called alone. The installer kind is read through a marker in a
 * named section, so bundle_type answers from whatever three bytes that section holds when the
 * program runs.
 */
#include "app_context.h"

#include <cstddef>

#include "embedded_assets.h"
#include "window_icon.h"

namespace tavu::config {
namespace {

// The installer-kind marker: a three-letter code in a section of its own, found through a pointer
// and a length, so a packaging step can rewrite it in the executable.
struct InstallerMarker {
  // Points at kInstallerKind, which has no terminating zero, so readers must go by length (3) and
  // never treat code as a C string.
  const char* code;
  size_t length;
};
// gnu::used keeps the array and the marker in the executable even when nothing else in the program
// refers to them.
[[gnu::used, gnu::section(".tavu_bundle")]] const char kInstallerKind[3] = {'N', 'S', 'S'};
[[gnu::used, gnu::section(".tavu_bundle")]] const InstallerMarker kInstallerMarker{kInstallerKind,
                                                                                   sizeof kInstallerKind};

}  // namespace

// The main window comes first and the hidden overlay second; window_permissions grants operations
// by the labels "main" and "overlay", so these labels must stay in step with it.
std::vector<framework::WindowConfig> window_configs() {
  framework::WindowConfig main;
  main.label = "main";
  main.title = "Tavu";
  main.width = 800;
  main.height = 600;
  main.resizable = false;

  framework::WindowConfig overlay;
  overlay.label = "overlay";
  overlay.title = "Overlay";
  overlay.width = 80;
  overlay.height = 80;
  overlay.resizable = false;
  overlay.visible = false;
  overlay.decorations = false;
  overlay.transparent = true;
  overlay.always_on_top = true;
  overlay.skip_taskbar = true;
  return {main, overlay};
}

// One object keyed by plugin name: the updater gets a one-element endpoint array and the public
// key text as it stands.
nlohmann::json plugin_configs() {
  return {{"updater",
           {{"endpoints", nlohmann::json::array({std::string(kUpdaterEndpoint)})},
            {"pubkey", std::string(kUpdaterPublicKey)}}}};
}

framework::PackageInfo package_info() {
  return {std::string(kProductName), std::string(kVersion), "Dovane",
          std::string(kProductName) + " - Microphone mute toggle", std::string(kProductName)};
}

framework::Image default_window_icon() {
  // Width times height times 4 RGBA bytes, multiplied in size_t so the product cannot overflow 32
  // bits; e.g. a 32 by 32 icon copies 4096 bytes.
  const size_t size = size_t{generated::kWindowIconWidth} * generated::kWindowIconHeight * 4;
  return {generated::kWindowIconWidth, generated::kWindowIconHeight,
          std::vector<uint8_t>(generated::kWindowIconRgba, generated::kWindowIconRgba + size)};
}

// Compares the marker by its length; e.g. the built-in bytes N, S, S give "nsis", and any code
// other than the five listed gives no installer kind.
std::optional<std::string> bundle_type() {
  const std::string_view code(kInstallerMarker.code, kInstallerMarker.length);
  if (code == "NSS") return "nsis";
  if (code == "MSI") return "msi";
  if (code == "DEB") return "deb";
  if (code == "RPM") return "rpm";
  if (code == "APP") return "appimage";
  return std::nullopt;
}

framework::Context build_context() {
  framework::Context context;
  context.info = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};
  context.windows = window_configs();
  context.plugins = plugin_configs();
  context.package = package_info();
  context.default_window_icon = default_window_icon();
  context.assets = std::make_shared<EmbeddedAssets>();
  context.permissions = window_permissions();
  context.bundle_type = bundle_type();
  return context;
}

}  // namespace tavu::config

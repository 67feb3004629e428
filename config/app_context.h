#pragma once
// The application's own configuration, compiled in: identity, windows, the self-update entry,
// package information, the default window icon, the window permissions and the embedded assets.

#include <string_view>

#include "framework/context.h"

namespace tavu::config {

inline constexpr std::string_view kProductName = "Tavu";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.dovane.tavu";

// Where the self-update service finds the release manifest, and the minisign public key (the whole
// key file, base64) that verifies the signatures of updates.
inline constexpr std::string_view kUpdaterEndpoint =
    "https://github.com/Dovane/tavu/releases/latest/download/latest.json";
inline constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNUM0ODU4RkREMjE0N0UwRQpSV1FPZmhUUy9WaElYTnNYTElneG8xNmREWkpEQ0"
    "5wRVZQYWdPT0VMMnJGQllDQmZYWDNIM2p6dgo=";

// Build settings: where a development build loads its pages from, and the front-end folder.
inline constexpr std::string_view kDevelopmentUrl = "http://localhost:1420/";
inline constexpr std::string_view kFrontendDist = "../dist";

// Builds the application context; the values are constants, so this does not fail.
framework::Context build_context();

std::vector<framework::WindowConfig> window_configs();
nlohmann::json plugin_configs();
framework::PackageInfo package_info();
framework::Image default_window_icon();
framework::PermissionSet window_permissions();
// The installer kind the packaging step marked the executable with, as the framework reports it.
std::optional<std::string> bundle_type();

}  // namespace tavu::config

// The embedded application configuration.
#include <gtest/gtest.h>

#include "app_context.h"
#include "framework/image.h"

namespace tavu::config {
namespace {

TEST(AppContext, Identity) {
  // Identity fields are compared to literals; the description is checked only by its length, 29,
  // and its prefix.
  const framework::Context context = build_context();
  EXPECT_EQ(context.info.name, "Tavu");
  EXPECT_EQ(context.info.version, "0.1.0");
  EXPECT_EQ(context.info.identifier, "com.dovane.tavu");
  EXPECT_EQ(context.package.name, "Tavu");
  EXPECT_EQ(context.package.version, "0.1.0");
  EXPECT_EQ(context.package.authors, "Dovane");
  EXPECT_EQ(context.package.package_name, "Tavu");
  EXPECT_EQ(context.package.description.size(), 29u);
  EXPECT_TRUE(context.package.description.starts_with("Tavu - "));
  // Comparing with an engaged optional also fails when bundle_type is empty.
  EXPECT_EQ(context.bundle_type, std::optional<std::string>("nsis"));
  EXPECT_NE(context.assets, nullptr);
}

TEST(AppContext, TwoWindowsInOrderWithTheirSettings) {
  const auto windows = window_configs();
  ASSERT_EQ(windows.size(), 2u);
  const auto& main = windows[0];
  // Order matters: index 0 must be the main window and index 1 the overlay.
  const auto& overlay = windows[1];
  struct Row {
    const char* setting;
    bool main_value, overlay_value, main_expected, overlay_expected;
  };
  // Each row pairs the main and overlay values of one flag with what each must be, so a single
  // loop reports every mismatch by window and setting name.
  const Row rows[] = {
      {"resizable", main.resizable, overlay.resizable, false, false},
      {"visible", main.visible, overlay.visible, true, false},
      {"decorations", main.decorations, overlay.decorations, true, false},
      {"transparent", main.transparent, overlay.transparent, false, true},
      {"alwaysOnTop", main.always_on_top, overlay.always_on_top, false, true},
      {"skipTaskbar", main.skip_taskbar, overlay.skip_taskbar, false, true},
      {"create", main.create, overlay.create, true, true},
      {"focus", main.focus, overlay.focus, true, true},
      {"shadow", main.shadow, overlay.shadow, true, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.main_value, r.main_expected) << "main " << r.setting;
    EXPECT_EQ(r.overlay_value, r.overlay_expected) << "overlay " << r.setting;
  }
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Tavu");
  EXPECT_EQ(main.url, "index.html");
  EXPECT_EQ(main.width, 800);
  EXPECT_EQ(main.height, 600);
  EXPECT_EQ(overlay.label, "overlay");
  EXPECT_EQ(overlay.title, "Overlay");
  EXPECT_EQ(overlay.url, "index.html");
  EXPECT_EQ(overlay.width, 80);
  EXPECT_EQ(overlay.height, 80);
}

TEST(AppContext, UpdaterEntryNamesAnHttpsEndpointAndAMinisignKey) {
  // at() throws if there is no updater entry, which fails the test.
  const nlohmann::json updater = plugin_configs().at("updater");
  ASSERT_EQ(updater.at("endpoints").size(), 1u);
  const std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/Dovane/tavu/releases/latest/download/latest.json")) << endpoint;
  // The key must be 152 characters and equal kUpdaterPublicKey. The entry must not carry the
  // switch that allows insecure transport.
  const std::string key = updater.at("pubkey");
  EXPECT_EQ(key.size(), 152u);
  EXPECT_FALSE(updater.contains("dangerousInsecureTransportProtocol"));
  EXPECT_EQ(key, kUpdaterPublicKey);
}

TEST(AppContext, DefaultWindowIconIs32x32Rgba) {
  const framework::Image icon = default_window_icon();
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels × 4 bytes = 4096.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  bool opaque = false, transparent = false;
  // Starting at 3 and stepping by 4 visits only the alpha byte of each RGBA pixel.
  for (size_t i = 3; i < icon.rgba.size(); i += 4) {
    opaque |= icon.rgba[i] == 255;
    transparent |= icon.rgba[i] == 0;
  }
  // The icon needs at least one fully opaque and one fully transparent pixel.
  EXPECT_TRUE(opaque && transparent);
}

}  // namespace
}  // namespace tavu::config

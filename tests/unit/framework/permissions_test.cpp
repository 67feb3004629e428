// The permission check and the window permission table it is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app_context.h"
#include "framework/permissions.h"

namespace tavu::framework {
namespace {

const PermissionSet& table() {
  // Built once on first use and shared by every test; tests that change it work on a copy.
  static const PermissionSet set = config::window_permissions();
  return set;
}

// The origin defaults to local, so most checks ask as a local page.
bool allowed(const std::string& key, const std::string& window, PageOrigin origin = PageOrigin::local) {
  return is_allowed(table(), key, window, origin);
}

TEST(WindowPermissions, TableHoldsEveryKeyWithItsGrantsMainFirst) {
  size_t main_keys = 0, overlay_keys = 0, both = 0;
  // Counts the keys allowed per window. A key allowed in both windows must have exactly two
  // grants, main's first. Every grant must be local, name one window and list no webviews.
  for (const auto& [key, grants] : table().granted) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    ASSERT_FALSE(grants.empty()) << key;
    const bool in_main = allowed(key, "main");
    const bool in_overlay = allowed(key, "overlay");
    main_keys += in_main;
    overlay_keys += in_overlay;
    both += in_main && in_overlay;
    if (in_main && in_overlay) {
      ASSERT_EQ(grants.size(), 2u) << key;
      EXPECT_EQ(grants[0].windows, std::vector<std::string>{"main"}) << key;
      EXPECT_EQ(grants[1].windows, std::vector<std::string>{"overlay"}) << key;
    }
    for (const auto& grant : grants) {
      EXPECT_EQ(grant.origin, PageOrigin::local) << key;
      EXPECT_EQ(grant.windows.size(), 1u) << key;
      EXPECT_TRUE(grant.webviews.empty()) << key;
    }
  }
  // 104 + 14 − 11 = 107, so every key in the table is allowed in at least one window.
  EXPECT_EQ(table().granted.size(), 107u);
  EXPECT_EQ(main_keys, 104u);
  EXPECT_EQ(overlay_keys, 14u);
  EXPECT_EQ(both, 11u);
  EXPECT_TRUE(table().denied.empty());
}

TEST(WindowPermissions, OperationsByWindow) {
  struct Case {
    const char* key;
    const char* window;
    bool allowed;
  };
  // Window names are case-sensitive, so Main and Overlay are refused. A command absent from the
  // table is refused by is_allowed.
  const Case cases[] = {
      {"plugin:app|version", "overlay", true},
      {"plugin:app|version", "main", true},
      {"plugin:app|bundle_type", "overlay", true},
      {"plugin:event|listen", "overlay", true},
      {"plugin:event|unlisten", "main", true},
      {"plugin:autostart|is_enabled", "overlay", false},
      {"plugin:autostart|is_enabled", "main", true},
      {"plugin:window|start_dragging", "overlay", true},
      {"plugin:window|start_dragging", "main", false},
      {"plugin:window|set_position", "overlay", true},
      {"plugin:window|set_position", "main", false},
      {"plugin:window|set_ignore_cursor_events", "overlay", true},
      {"plugin:window|show", "main", true},
      {"plugin:window|show", "overlay", false},
      {"plugin:window|outer_position", "main", true},
      {"plugin:window|set_size", "main", false},
      {"plugin:window|set_title", "main", false},
      {"plugin:window|set_icon", "main", false},
      {"plugin:window|set_always_on_top", "main", false},
      {"plugin:window|set_decorations", "main", false},
      {"plugin:dialog|open", "main", true},
      {"plugin:dialog|ask", "overlay", false},
      {"plugin:opener|open_url", "main", true},
      {"plugin:opener|open_url", "overlay", false},
      {"plugin:updater|check", "main", true},
      {"plugin:updater|download_and_install", "main", true},
      {"plugin:updater|download", "main", false},
      {"plugin:updater|install", "main", false},
      {"plugin:updater|check", "overlay", false},
      {"plugin:process|restart", "main", true},
      {"plugin:process|restart", "overlay", false},
      {"plugin:global-shortcut|register", "main", false},
      {"plugin:global-shortcut|is_registered", "overlay", false},
      {"plugin:window-state|save_window_state", "main", false},
      {"plugin:window-state|restore_state", "overlay", false},
      {"plugin:webview|create_webview", "main", false},
      {"plugin:webview|clear_all_browsing_data", "main", false},
      {"plugin:app|app_hide", "main", false},
      {"plugin:app|app_show", "main", false},
      {"plugin:app|version", "Main", false},
      {"plugin:app|version", "Overlay", false},
      {"get_devices", "main", false},  // program commands are not in the table; the bridge skips the check
  };
  for (const auto& c : cases) EXPECT_EQ(allowed(c.key, c.window), c.allowed) << c.key << " from " << c.window;
}

TEST(WindowPermissions, RemotePagesAreGrantedNothing) {
  for (const auto& [key, grants] : table().granted) {
    // A remote origin is refused for each key, in both windows.
    EXPECT_FALSE(allowed(key, "main", PageOrigin::remote)) << key;
    EXPECT_FALSE(allowed(key, "overlay", PageOrigin::remote)) << key;
  }
}

TEST(WindowPermissions, ADeniedKeyWinsOverItsGrant) {
  // Works on a copy so the shared table stays unchanged. The denied key is refused despite its
  // grant, while a neighbouring key is still allowed.
  PermissionSet set = table();
  set.denied.push_back("plugin:app|version");
  EXPECT_FALSE(is_allowed(set, "plugin:app|version", "main", PageOrigin::local));
  EXPECT_TRUE(is_allowed(set, "plugin:app|name", "main", PageOrigin::local));
}

TEST(WindowPermissions, RefusalText) {
  // The refusal names the full key inside a fixed sentence.
  EXPECT_EQ(acl_refusal("plugin:autostart|is_enabled"), "Command plugin:autostart|is_enabled not allowed by ACL");
}

TEST(WindowPermissions, OpenerScopeAllowsMailPhoneAndWebAddressesOnly) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"mailto:someone@example.com", true},
      {"tel:+358401234567", true},
      {"http://example.com/", true},
      {"https://example.com/path?q=1", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"HTTPS://example.com/", false},
      {"", false},
      {"/usr/bin/xterm", false},
  };
  for (const auto& c : cases) EXPECT_EQ(url_in_scope(table(), "opener", c.url), c.allowed) << c.url;
  EXPECT_FALSE(url_in_scope(table(), "autostart", "https://example.com/"));
  // at() throws if there is no opener scope. The four allow entries keep their order, mailto first
  // and https last, and nothing is denied.
  const auto& scope = table().service_scopes.at("opener");
  ASSERT_EQ(scope.allow.size(), 4u);
  EXPECT_EQ(scope.allow[0], nlohmann::json({{"url", "mailto:*"}}));
  EXPECT_EQ(scope.allow[3], nlohmann::json({{"url", "https://*"}}));
  EXPECT_TRUE(scope.deny.empty());
}

TEST(GlobMatches, Patterns) {
  struct Case {
    const char* pattern;
    const char* value;
    bool matches;
  };
  // * matches any run, including an empty one. Without a trailing *, the value must end where the
  // pattern ends, so *.png does not match x.png.gz.
  const Case cases[] = {
      {"https://*", "https://", true},  {"https://*", "https://a/b", true},
      {"https://*", "http://a", false}, {"*", "", true},
      {"a*b*c", "aXXbYYc", true},       {"a*b*c", "aXXbYY", false},
      {"exact", "exact", true},         {"exact", "exactly", false},
      {"*.png", "x.png.gz", false},     {"**", "anything", true},
  };
  for (const auto& c : cases) EXPECT_EQ(glob_matches(c.pattern, c.value), c.matches) << c.pattern << " ~ " << c.value;
}

}  // namespace
}  // namespace tavu::framework

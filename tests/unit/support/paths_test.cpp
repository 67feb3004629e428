/*
 * Tests the XDG folder lookups. Each *_HOME variable is used only when it holds an absolute path;
 * otherwise a default folder under an absolute HOME is used, or no path. XDG_DATA_DIRS is split on
 * colons, keeping absolute entries. The runtime folder has no default.
 */
#include "support/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavu {
namespace {

namespace fs = std::filesystem;

// An empty optional unsets the variable, which differs from setting it to the empty string; the
// tables use both.
void set_variable(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

struct HomeCase {
  std::optional<std::string> variable;
  std::optional<std::string> home;
  std::optional<fs::path> expected;
};

// Unset, empty and relative values are ignored and the default under an absolute HOME is used.
void expect_home_rule(const char* variable, std::optional<fs::path> (*resolve)(), const char* default_under_home) {
  // Every fallback case sets HOME to /home/u, so the expected path is, for example,
  // /home/u/.config.
  const fs::path fallback = fs::path("/home/u") / default_under_home;
  // An absolute variable wins even without HOME. With no usable variable, an unset, empty or
  // relative HOME gives no path at all.
  const std::vector<HomeCase> cases = {
      {"/x/folder", "/home/u", fs::path("/x/folder")},
      {std::nullopt, "/home/u", fallback},
      {"", "/home/u", fallback},
      {"relative/folder", "/home/u", fallback},
      {"/x/folder", std::nullopt, fs::path("/x/folder")},
      {std::nullopt, std::nullopt, std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, "home/u", std::nullopt},
  };
  for (const auto& c : cases) {
    set_variable(variable, c.variable);
    set_variable("HOME", c.home);
    EXPECT_EQ(resolve(), c.expected) << variable << "=" << c.variable.value_or("(unset)")
                                     << " HOME=" << c.home.value_or("(unset)");
  }
}

TEST(XdgPaths, ConfigHome) { expect_home_rule("XDG_CONFIG_HOME", xdg_config_home, ".config"); }
TEST(XdgPaths, DataHome) { expect_home_rule("XDG_DATA_HOME", xdg_data_home, ".local/share"); }
TEST(XdgPaths, CacheHome) { expect_home_rule("XDG_CACHE_HOME", xdg_cache_home, ".cache"); }

TEST(XdgPaths, ConfigDirIsTheConfigHomeAndTheIdentifier) {
  // The relative XDG_CONFIG_HOME is ignored, so the identifier goes under the fallback
  // /home/u/.config.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(user_config_dir("com.example.app"), fs::path("/home/u/.config/com.example.app"));
}

TEST(XdgPaths, DataDirs) {
  const std::vector<fs::path> defaults = {"/usr/local/share", "/usr/share"};
  struct Case {
    std::optional<std::string> value;
    std::vector<fs::path> expected;
  };
  // Empty and relative entries are dropped and trailing slashes kept. When no absolute entry
  // remains, the defaults are used, as for "relative:other".
  const std::vector<Case> cases = {
      {std::nullopt, defaults},     {"", defaults}, {"/a:/b/", {"/a", "/b/"}}, {"/a::relative:/b", {"/a", "/b"}},
      {"relative:other", defaults},
  };
  for (const auto& c : cases) {
    set_variable("XDG_DATA_DIRS", c.value);
    EXPECT_EQ(xdg_data_dirs(), c.expected) << c.value.value_or("(unset)");
  }
}

TEST(XdgPaths, DataSearchDirsStartWithTheDataHome) {
  setenv("XDG_DATA_HOME", "/home/u/data", 1);
  setenv("XDG_DATA_DIRS", "/a:/b", 1);
  // The data home comes first, then the XDG_DATA_DIRS entries in order.
  EXPECT_EQ(xdg_data_search_dirs(), (std::vector<fs::path>{"/home/u/data", "/a", "/b"}));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  // With neither XDG_DATA_HOME nor HOME there is no data home, so only the data dirs remain.
  EXPECT_EQ(xdg_data_search_dirs(), (std::vector<fs::path>{"/a", "/b"}));
}

TEST(XdgPaths, RuntimeDirHasNoDefault) {
  struct Case {
    std::optional<std::string> value;
    std::optional<fs::path> expected;
  };
  // Unlike the home folders, an unset, empty or relative value gives no path.
  const std::vector<Case> cases = {{"/run/user/1000", fs::path("/run/user/1000")},
                                   {std::nullopt, std::nullopt},
                                   {"", std::nullopt},
                                   {"run", std::nullopt}};
  for (const auto& c : cases) {
    set_variable("XDG_RUNTIME_DIR", c.value);
    EXPECT_EQ(xdg_runtime_dir(), c.expected) << c.value.value_or("(unset)");
  }
}

}  // namespace
}  // namespace tavu

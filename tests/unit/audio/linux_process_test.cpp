// Process names and application icons on Linux.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_controller.h"
#include "audio/png_data_url.h"
#include "audio/pulse/desktop_icons.h"
#include "support/test_home.h"

namespace tavu::audio {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// The name is compared with the test binary's own name, so this holds only when it runs as
// audio_unit_test. The path must equal the target of the /proc/self/exe link.
TEST(ProcessNameAndPath, ExecutableOfTheProcess) {
  const auto self = process_name_and_path(static_cast<uint32_t>(getpid()));
  ASSERT_TRUE(self.path);
  EXPECT_EQ(*self.path, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(self.name, "audio_unit_test");
}

TEST(ProcessNameAndPath, UnknownWhenTheProcessCannotBeQueried) {
  // Pid 0 and a very large pid both give the name Unknown and no path.
  for (uint32_t pid : {0u, 0x7FFFFFF0u}) {
    const auto result = process_name_and_path(pid);
    EXPECT_EQ(result.name, "Unknown") << pid;
    EXPECT_EQ(result.path, std::nullopt) << pid;
  }
}

// Writes a 4x4 PNG of one shade to path and returns the data URL a lookup should yield for it.
// Giving each file its own shade makes the expected URLs distinct.
std::string png_file(const fs::path& path, uint8_t shade) {
  const std::vector<uint8_t> rgba(4 * 4 * 4, shade);
  const auto png = *encode_png_rgba(4, 4, rgba);
  const std::string content(png.begin(), png.end());
  write_file(path, content);
  return png_data_url(png);
}

class AppIcon : public ::testing::Test {
 protected:
  // Both data search roots point into this test's temporary folder, so a lookup can find only the
  // files the test writes there.
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir_.path() / "system").c_str(), 1);
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path system() const { return dir_.path() / "system"; }

  TempDir dir_;
};

// The Exec path is quoted and followed by a field code, and only the main section's Icon counts,
// not the action's. The executable still matches by its base name even though the two paths
// differ.
TEST_F(AppIcon, FromTheDesktopEntryThatRunsTheExecutable) {
  write_file(system() / "applications/org.example.Player.desktop",
             "[Desktop Entry]\nName=Player\nExec=\"/opt/player/player\" %U\nIcon=org.example.Player\n"
             "[Desktop Action new]\nIcon=other\n");
  const auto expected = png_file(system() / "icons/hicolor/48x48/apps/org.example.Player.png", 1);
  EXPECT_EQ(app_icon_data_url("/usr/bin/player"), expected);
}

// TryExec names the executable here while Exec does not, and the entry sits in a subfolder of the
// user's applications. Among system icons 32x32 wins over 48x48, yet once the user's icon folder
// has the icon, even at 256x256, that one is preferred.
TEST_F(AppIcon, TryExecAndSmallerSizeFirstAndUserFolderFirst) {
  write_file(home() / "applications/sub/rec.desktop", "[Desktop Entry]\nTryExec=recorder\nExec=sh -c x\nIcon=rec\n");
  png_file(system() / "icons/hicolor/48x48/apps/rec.png", 2);
  const auto small = png_file(system() / "icons/hicolor/32x32/apps/rec.png", 3);
  EXPECT_EQ(app_icon_data_url("/usr/bin/recorder"), small);
  const auto user = png_file(home() / "icons/hicolor/256x256/apps/rec.png", 4);
  EXPECT_EQ(app_icon_data_url("/usr/bin/recorder"), user);
}

// With no desktop entry, an icon named after the executable is found in pixmaps. An entry's Icon
// may also be an absolute file path.
TEST_F(AppIcon, IconNamedAfterTheExecutableOrAnAbsolutePath) {
  const auto own = png_file(system() / "pixmaps/tool.png", 5);
  EXPECT_EQ(app_icon_data_url("/usr/bin/tool"), own);
  const auto absolute = png_file(dir_.path() / "elsewhere/big.png", 6);
  write_file(system() / "applications/big.desktop",
             "[Desktop Entry]\nExec=big\nIcon=" + (dir_.path() / "elsewhere/big.png").string() + "\n");
  EXPECT_EQ(app_icon_data_url("/usr/bin/big"), absolute);
}

// A file with a .png name but SVG contents gives no icon, and so do an unknown executable, an
// empty path and a path ending in a slash.
TEST_F(AppIcon, NoneWithoutAPngIcon) {
  write_file(system() / "applications/vector.desktop", "[Desktop Entry]\nExec=vector\nIcon=vector\n");
  write_file(system() / "icons/hicolor/32x32/apps/vector.png", "<svg/>");
  EXPECT_EQ(app_icon_data_url("/usr/bin/vector"), std::nullopt);
  EXPECT_EQ(app_icon_data_url("/usr/bin/nothing-installed"), std::nullopt);
  EXPECT_EQ(app_icon_data_url(""), std::nullopt);
  EXPECT_EQ(app_icon_data_url("/usr/bin/"), std::nullopt);
}

// Exec is reduced to its executable: arguments and field codes are dropped and quotes are
// honoured. A leading env with NAME=value assignments is skipped, whether env is written bare or
// by path.
TEST_F(AppIcon, ExecForms) {
  struct Case {
    const char* exec;
    const char* executable;
  };
  const std::vector<Case> cases = {
      {"plain --flag %U", "plain"},
      {"\"/opt/with space/quoted\" %f", "quoted"},
      {"env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/snapped_snapped.desktop /snap/bin/snapped %U",
       "snapped"},  // the form of Snap entries
      {"/usr/bin/env LANG=C A=b enved", "enved"},
  };
  // Each case gets its own shade so that the expected URLs differ.
  int shade = 10;
  for (const auto& c : cases) {
    const std::string icon = std::string("icon-of-") + c.executable;
    write_file(system() / "applications" / (std::string(c.executable) + ".desktop"),
               "[Desktop Entry]\nExec=" + std::string(c.exec) + "\nIcon=" + icon + "\n");
    const auto expected =
        png_file(system() / "icons/hicolor/32x32/apps" / (icon + ".png"), static_cast<uint8_t>(shade++));
    EXPECT_EQ(app_icon_data_url(std::string("/somewhere/") + c.executable), expected) << c.exec;
  }
}

// One lookup runs before any entry exists, then the entry is created, rewritten and deleted. Each
// later lookup must follow the current file.
TEST_F(AppIcon, EntriesThatChangeAreSeenByTheNextLookup) {
  const auto entry = system() / "applications/org.example.Late.desktop";
  EXPECT_EQ(app_icon_data_url("/usr/bin/late"), std::nullopt);  // the index is built, nothing yet

  const auto first = png_file(system() / "icons/hicolor/32x32/apps/late-one.png", 20);
  write_file(entry, "[Desktop Entry]\nExec=late\nIcon=late-one\n");
  EXPECT_EQ(app_icon_data_url("/usr/bin/late"), first);

  const auto second = png_file(system() / "pixmaps/late-two.png", 21);
  write_file(entry, "[Desktop Entry]\nExec=late\nIcon=late-two\n");
  EXPECT_EQ(app_icon_data_url("/usr/bin/late"), second);

  // After the entry is removed, late-two.png is still in pixmaps, but it is not named after the
  // executable, so the lookup gives nothing.
  fs::remove(entry);
  EXPECT_EQ(app_icon_data_url("/usr/bin/late"), std::nullopt);
}

// for_application tries its candidate names in order and returns the first that resolves, either
// as a desktop entry id or as an icon name. An entry at vendor/tool.desktop is known by the id
// vendor-tool, its folder joined to its name with a dash.
TEST_F(AppIcon, ApplicationsKnownByEntryIdOrIconName) {
  write_file(system() / "applications/org.example.Portal.desktop", "[Desktop Entry]\nExec=/app/bin/x\nIcon=portal\n");
  write_file(system() / "applications/vendor/tool.desktop", "[Desktop Entry]\nExec=t\nIcon=vendor-icon\n");
  const auto portal = png_file(system() / "icons/hicolor/64x64/apps/portal.png", 30);
  const auto vendor = png_file(system() / "icons/hicolor/64x64/apps/vendor-icon.png", 31);
  const auto named = png_file(system() / "pixmaps/org.example.Named.png", 32);
  struct Case {
    std::vector<std::string> names;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"org.example.Portal"}, portal},               // a desktop entry id
      {{"vendor-tool"}, vendor},                      // the id of an entry in a subfolder
      {{"org.example.Named"}, named},                 // an icon name
      {{"missing", "", "org.example.Named"}, named},  // the first name that gives an icon
      {{"org.example.Named", "org.example.Portal"}, named},
      {{"missing"}, std::nullopt},
      {{}, std::nullopt},
  };
  // An empty name in the list is passed over like a missing one, and an empty list gives no icon.
  for (const auto& c : cases)
    EXPECT_EQ(pulse::desktop_icons()->for_application(c.names), c.expected) << ::testing::PrintToString(c.names);
}

}  // namespace
}  // namespace tavu::audio

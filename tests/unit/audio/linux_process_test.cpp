// Process names and application icons on Linux.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "audio/audio_controller.h"
#include "audio/png_data_url.h"
#include "support/test_home.h"

namespace tavu::audio {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

TEST(ProcessNameAndPath, ExecutableOfTheProcess) {
  const auto self = process_name_and_path(static_cast<uint32_t>(getpid()));
  ASSERT_TRUE(self.path);
  EXPECT_EQ(*self.path, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(self.name, "audio_unit_test");
}

TEST(ProcessNameAndPath, UnknownWhenTheProcessCannotBeQueried) {
  for (uint32_t pid : {0u, 0x7FFFFFF0u}) {
    const auto result = process_name_and_path(pid);
    EXPECT_EQ(result.name, "Unknown") << pid;
    EXPECT_EQ(result.path, std::nullopt) << pid;
  }
}

std::string png_file(const fs::path& path, uint8_t shade) {
  const std::vector<uint8_t> rgba(4 * 4 * 4, shade);
  const auto png = *encode_png_rgba(4, 4, rgba);
  const std::string content(png.begin(), png.end());
  write_file(path, content);
  return png_data_url(png);
}

class AppIcon : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", (dir_.path() / "home").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir_.path() / "system").c_str(), 1);
  }
  fs::path home() const { return dir_.path() / "home"; }
  fs::path system() const { return dir_.path() / "system"; }

  TempDir dir_;
};

TEST_F(AppIcon, FromTheDesktopEntryThatRunsTheExecutable) {
  write_file(system() / "applications/org.example.Player.desktop",
             "[Desktop Entry]\nName=Player\nExec=\"/opt/player/player\" %U\nIcon=org.example.Player\n"
             "[Desktop Action new]\nIcon=other\n");
  const auto expected = png_file(system() / "icons/hicolor/48x48/apps/org.example.Player.png", 1);
  EXPECT_EQ(app_icon_data_url("/usr/bin/player"), expected);
}

TEST_F(AppIcon, TryExecAndSmallerSizeFirstAndUserFolderFirst) {
  write_file(home() / "applications/sub/rec.desktop", "[Desktop Entry]\nTryExec=recorder\nExec=sh -c x\nIcon=rec\n");
  png_file(system() / "icons/hicolor/48x48/apps/rec.png", 2);
  const auto small = png_file(system() / "icons/hicolor/32x32/apps/rec.png", 3);
  EXPECT_EQ(app_icon_data_url("/usr/bin/recorder"), small);
  const auto user = png_file(home() / "icons/hicolor/256x256/apps/rec.png", 4);
  EXPECT_EQ(app_icon_data_url("/usr/bin/recorder"), user);
}

TEST_F(AppIcon, IconNamedAfterTheExecutableOrAnAbsolutePath) {
  const auto own = png_file(system() / "pixmaps/tool.png", 5);
  EXPECT_EQ(app_icon_data_url("/usr/bin/tool"), own);
  const auto absolute = png_file(dir_.path() / "elsewhere/big.png", 6);
  write_file(system() / "applications/big.desktop", "[Desktop Entry]\nExec=big\nIcon=" + (dir_.path() / "elsewhere/big.png").string() + "\n");
  EXPECT_EQ(app_icon_data_url("/usr/bin/big"), absolute);
}

TEST_F(AppIcon, NoneWithoutAPngIcon) {
  write_file(system() / "applications/vector.desktop", "[Desktop Entry]\nExec=vector\nIcon=vector\n");
  write_file(system() / "icons/hicolor/32x32/apps/vector.png", "<svg/>");
  EXPECT_EQ(app_icon_data_url("/usr/bin/vector"), std::nullopt);
  EXPECT_EQ(app_icon_data_url("/usr/bin/nothing-installed"), std::nullopt);
  EXPECT_EQ(app_icon_data_url(""), std::nullopt);
  EXPECT_EQ(app_icon_data_url("/usr/bin/"), std::nullopt);
}

}  // namespace
}  // namespace tavu::audio

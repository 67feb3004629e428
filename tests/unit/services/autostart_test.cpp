/*
 * Tests the autostart service, which writes, detects and removes a desktop entry in the autostart
 * folder under XDG_CONFIG_HOME, and the quoting that puts the executable path on the entry's Exec
 * line. Enable and disable answer JSON null on success and the error text on failure, and
 * is_enabled answers true only while the entry file exists.
 */
#include "framework/services/autostart.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/service_test_util.h"
#include "support/test_home.h"

namespace tavu::framework {
namespace {

// Read on each call, so the path follows whatever config home is set while the test runs.
std::filesystem::path config_home() { return std::getenv("XDG_CONFIG_HOME"); }

TEST(AutostartService, EnableWritesAnEntryThatStartsTheExecutableWithoutArguments) {
  auto service = make_autostart_service("Tavu", "/opt/tavu/bin/tavu");
  EXPECT_EQ(call_service(*service, "is_enabled").value, false);
  auto enabled = call_service(*service, "enable");
  ASSERT_TRUE(enabled.ok) << enabled.value;
  EXPECT_EQ(enabled.value, nullptr);
  EXPECT_EQ(call_service(*service, "is_enabled").value, true);

  const auto entry = testing::read_file(config_home() / "autostart" / "Tavu.desktop");
  // The path is quoted and nothing follows it on the Exec line, so the program starts with no
  // arguments.
  EXPECT_EQ(entry,
            "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Tavu\nComment=Start Tavu at login\n"
            "Exec=\"/opt/tavu/bin/tavu\"\nStartupNotify=false\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
}

TEST(AutostartService, DisableRemovesTheEntryAndIsHarmlessTwice) {
  auto service = make_autostart_service("Tavu", "/usr/bin/tavu");
  ASSERT_TRUE(call_service(*service, "enable").ok);
  // The second disable finds no entry left and must still succeed.
  for (int i = 0; i < 2; ++i) {
    auto disabled = call_service(*service, "disable");
    ASSERT_TRUE(disabled.ok) << disabled.value;
  }
  EXPECT_EQ(call_service(*service, "is_enabled").value, false);
  EXPECT_FALSE(std::filesystem::exists(config_home() / "autostart" / "Tavu.desktop"));
}

TEST(AutostartService, EnableTwiceKeepsOneEntry) {
  auto service = make_autostart_service("Tavu", "/usr/bin/tavu");
  ASSERT_TRUE(call_service(*service, "enable").ok);
  ASSERT_TRUE(call_service(*service, "enable").ok);
  std::size_t files = 0;
  // Counts every entry in the folder, so a second file of any name would fail the test.
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(config_home() / "autostart")) ++files;
  EXPECT_EQ(files, 1u);
}

TEST(AutostartService, AnExecutablePathWithALineBreakIsRefused) {
  // A line break would start a new line, and so a new key, in the entry; enable refuses such a
  // path and writes nothing.
  auto service = make_autostart_service("Tavu", "/tmp/evil\nExec=/bin/sh");
  auto enabled = call_service(*service, "enable");
  EXPECT_FALSE(enabled.ok);
  EXPECT_EQ(enabled.value, "the executable path cannot be written into an autostart entry");
  EXPECT_EQ(call_service(*service, "is_enabled").value, false);
}

TEST(AutostartService, OffersOnlyItsThreeOperations) {
  auto service = make_autostart_service("Tavu", "/usr/bin/tavu");
  EXPECT_EQ(service->name(), "autostart");
  // Only enable, disable and is_enabled are answered; toggle is not handled.
  EXPECT_FALSE(call_service(*service, "toggle").handled);
}

TEST(DesktopExecArgument, QuotesAndEscapesSpecialCharacters) {
  struct Case {
    std::string in, out;
  };
  // Expectations are C++ literals: in the quoted result $, backtick and double quote each get two
  // backslash characters before them, one backslash becomes four, and % becomes %%, while spaces
  // pass unchanged inside the quotes.
  for (const auto& c : {Case{"/usr/bin/tavu", "\"/usr/bin/tavu\""}, Case{"/home/a b/tavu", "\"/home/a b/tavu\""},
                        Case{"/x/100%/tavu", "\"/x/100%%/tavu\""}, Case{"/x/$HOME/`t`", "\"/x/\\\\$HOME/\\\\`t\\\\`\""},
                        Case{"/x/\"q\"", "\"/x/\\\\\"q\\\\\"\""}, Case{"/x/back\\slash", "\"/x/back\\\\\\\\slash\""}})
    EXPECT_EQ(desktop_exec_argument(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tavu::framework

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/test_environment.h"

namespace tavu::testing {
namespace {

TEST(TestEnvironment, ProvidesTwoMicrophonesAnXDisplayAndASessionBus) {
  TestEnvironment env;
  std::string sources = pactl({"list", "short", "sources"});
  EXPECT_NE(sources.find("mic_feed"), std::string::npos) << sources;
  EXPECT_NE(sources.find("mic_silent"), std::string::npos) << sources;
  EXPECT_EQ(pactl({"get-default-sink"}), "speakers");
  EXPECT_EQ(run_command({"xdpyinfo"}).exit_code, 0);
  EXPECT_EQ(run_command({"dbus-send", "--session", "--dest=org.freedesktop.DBus", "--type=method_call",
                         "--print-reply", "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"})
                .exit_code,
            0);
}

TEST(TestEnvironment, EachInstanceIsFreshAndStopsItsProcesses) {
  std::string first_display;
  {
    TestEnvironment env;
    first_display = env.variables().at("DISPLAY");
    pactl({"set-source-mute", "mic_feed", "1"});
    EXPECT_TRUE(source_muted("mic_feed"));
  }
  EXPECT_NE(run_command({"xdpyinfo", "-display", first_display}).exit_code, 0);
  TestEnvironment env;
  EXPECT_FALSE(source_muted("mic_feed"));
}

}  // namespace
}  // namespace tavu::testing

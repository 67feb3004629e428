/*
 * Checks that a TestEnvironment provides the expected audio devices, X display and session bus. It
 * also checks that each instance starts fresh and that none of its processes is left running once
 * it is destroyed.
 */
#include <gtest/gtest.h>
#include <fstream>

#include "support/process.h"
#include "support/test_environment.h"

namespace tavu::testing {
namespace {

// Not running, or ended and waiting to be reaped by whichever process adopted it.
bool process_alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_field, command, state;
  // The third field of /proc/<pid>/stat is the state. A missing file means the process is gone,
  // and a zombie (Z) counts as ended.
  if (!(stat >> pid_field >> command >> state)) return false;
  return state != "Z";
}

TEST(TestEnvironment, ProvidesTwoMicrophonesAnXDisplayAndASessionBus) {
  TestEnvironment env;
  std::string sources = pactl({"list", "short", "sources"});
  EXPECT_NE(sources.find("mic_feed"), std::string::npos) << sources;
  EXPECT_NE(sources.find("mic_silent"), std::string::npos) << sources;
  EXPECT_EQ(pactl({"get-default-sink"}), "speakers");
  EXPECT_EQ(run_command({"xdpyinfo"}).exit_code, 0);
  EXPECT_EQ(run_command({"dbus-send", "--session", "--dest=org.freedesktop.DBus", "--type=method_call", "--print-reply",
                         "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"})
                .exit_code,
            0);
}

TEST(TestEnvironment, EachInstanceIsFreshAndStopsItsProcesses) {
  std::vector<int> first_pids;
  {
    TestEnvironment env;
    first_pids = env.pids();
    pactl({"set-source-mute", "mic_feed", "1"});
    EXPECT_TRUE(source_muted("mic_feed"));
  }
  // The first environment is expected to have started exactly five processes.
  EXPECT_EQ(first_pids.size(), 5u);
  for (int pid : first_pids) EXPECT_FALSE(process_alive(pid)) << "process " << pid << " still runs";
  // Built after the first one was destroyed, so the mute set above must not carry over.
  TestEnvironment env;
  EXPECT_FALSE(source_muted("mic_feed"));
}

}  // namespace
}  // namespace tavu::testing

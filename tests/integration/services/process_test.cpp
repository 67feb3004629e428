/*
 * Tests the process service. A separate probe program records each of its runs in a file and
 * restarts itself. The restart of a missing executable must come back as an error reply. The
 * running test binary must be found under its own name.
 */
#include "framework/services/process.h"

#include <gtest/gtest.h>

#include "support/process.h"
#include "support/test_home.h"

namespace tavu::framework {
namespace {

// The new image starts like a first start: no descriptor of the old one, no child of it.
TEST(ProcessService, RestartRunsTheExecutableAgainWithoutArgumentsDescriptorsOrChildren) {
  testing::TempDir dir;
  const auto probe = dir.path() / "runs.txt";
  // The probe takes the record file's name from this variable. It is unset afterwards, so later
  // tests in the same process do not see it.
  setenv("TAVU_RESTART_PROBE", probe.c_str(), 1);
  auto result = testing::run_command({TAVU_RESTART_PROBE_PATH, "an-argument"});
  unsetenv("TAVU_RESTART_PROBE");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(testing::read_file(probe),
            "run 1 with 1 arguments\nbefore restart\nrun 2 with 0 arguments\nno descriptor inherited\n0 children\n");
}

TEST(ProcessService, AFailedRestartIsAnErrorReply) {
  auto service = make_process_service("/no/such/executable");
  std::optional<std::pair<bool, std::string>> reply;
  // The reply is checked right after `handle` returns, so the callback is expected to have run
  // before the return.
  ASSERT_TRUE(service->handle({"process", "restart", nullptr, "main"},
                              [&](bool ok, std::string json) { reply.emplace(ok, json); }));
  ASSERT_TRUE(reply.has_value());
  EXPECT_FALSE(reply->first);
  EXPECT_EQ(reply->second, "\"cannot restart /no/such/executable: No such file or directory\"");
}

TEST(ProcessService, FindsTheRunningExecutable) {
  auto executable = running_executable();
  ASSERT_TRUE(executable.ok()) << executable.error();
  EXPECT_EQ(executable->filename(), "process_test");
}

}  // namespace
}  // namespace tavu::framework

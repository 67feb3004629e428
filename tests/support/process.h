#pragma once
// Child processes for integration and end-to-end tests: run a command and read its output, or
// start a long-running program and wait for conditions on it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tavu::testing {

struct CommandResult {
  int exit_code = -1;
  std::string output;  // standard output
};

// Runs argv[0] with the arguments (no shell) and waits for it.
CommandResult run_command(const std::vector<std::string>& argv);

// Runs xdotool with `args` on the test's X server; a failure fails the test.
void xdotool(const std::vector<std::string>& args);

// Polls `condition` until it holds or `timeout` passes; true when it held.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Runs `body` in a forked child and gives the exit code it returns (255 for an exception,
// 128 + the signal when it was killed), or none when it has not ended within `timeout`. The
// child is then killed, so a call that blocks for good fails the test instead of hanging it.
std::optional<int> run_in_child(const std::function<int()>& body,
                                std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A started program whose standard output and error go to files in `log_dir`.
class ChildProcess {
 public:
  ChildProcess(std::vector<std::string> argv, std::filesystem::path log_dir,
               std::map<std::string, std::string> extra_env = {});
  ~ChildProcess();  // kills the process when it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::string standard_output() const;
  std::string standard_error() const;
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // The exit code once the process has ended (a signal counts as 128 + its number).
  std::optional<int> wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void terminate();

 private:
  pid_t pid_ = -1;
  std::optional<int> exit_code_;
  std::filesystem::path stdout_path_;
  std::filesystem::path stderr_path_;
};

}  // namespace tavu::testing

/*
 * Wraps fork and exec for tests in three ways: run_command gathers a child's standard output
 * through a pipe, run_in_child runs a function in a forked copy of the test program, and
 * ChildProcess starts a long-running program in a process group of its own, with output going to
 * log files. Waits poll with wait_until every 10 ms instead of blocking, so each has a deadline.
 * decode_status turns each wait status into one exit number.
 */
#include "support/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <thread>

#include "support/test_home.h"

namespace tavu::testing {
namespace {

// The pointers point into the strings of `argv`, so `argv` must outlive the result; this is why
// run_command copies its const command into a vector it owns.
std::vector<char*> c_argv(std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (auto& a : argv) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// A normal exit gives its code and a signal gives 128 plus its number (SIGKILL, 9, gives 137); any
// other status gives -1.
int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

CommandResult run_command(const std::vector<std::string>& command) {
  std::vector<std::string> argv = command;
  int pipe_fds[2];
  // When the pipe cannot be made, the result keeps its defaults: exit code -1 and empty output.
  if (pipe(pipe_fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    close(pipe_fds[0]);
    // After dup2, standard output is the only write end left in the child.
    close(pipe_fds[1]);
    execvp(argv[0].c_str(), c_argv(argv).data());
    // 127 when exec fails, as a shell reports a command it cannot find.
    _exit(127);
  }
  // The parent must drop its write end, or read never sees end of file while the pipe still has a
  // writer; reading to the end before waitpid keeps a child that writes more than the pipe holds
  // from blocking for good.
  close(pipe_fds[1]);
  CommandResult result;
  std::array<char, 4096> buffer;
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer.data(), buffer.size())) > 0)
    result.output.append(buffer.data(), static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = decode_status(status);
  return result;
}

std::optional<int> run_in_child(const std::function<int()>& body, std::chrono::milliseconds timeout) {
  pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    int code = 255;  // an escaping exception must not run the rest of the test program twice
    try {
      code = body();
    } catch (...) {
    }
    // _exit skips the static destructors and exit handlers of the copied test program.
    _exit(code);
  }
  int status = 0;
  bool ended = wait_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, timeout);
  if (ended) return decode_status(status);
  // The killed child is also reaped so that it does not stay a zombie.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return std::nullopt;
}

void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  EXPECT_EQ(run_command(argv).exit_code, 0) << "xdotool failed";
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    // The condition is tried before the deadline is checked, so a condition that already holds
    // returns true even with a zero timeout.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

ChildProcess::ChildProcess(std::vector<std::string> argv, std::filesystem::path log_dir,
                           std::map<std::string, std::string> extra_env)
    : stdout_path_(log_dir / "stdout.log"), stderr_path_(log_dir / "stderr.log") {
  std::filesystem::create_directories(log_dir);
  pid_ = fork();
  if (pid_ == 0) {
    int out = open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    // Set in the child after fork, so the test's own environment stays as it was.
    for (const auto& [name, value] : extra_env) setenv(name.c_str(), value.c_str(), 1);
    // Making the child a group leader lets terminate signal -pid_ and so reach every process the
    // program starts.
    setpgid(0, 0);
    execvp(argv[0].c_str(), c_argv(argv).data());
    _exit(127);
  }
}

ChildProcess::~ChildProcess() {
  if (!exit_code_) terminate();
}

std::string ChildProcess::standard_output() const { return read_file(stdout_path_); }
std::string ChildProcess::standard_error() const { return read_file(stderr_path_); }

bool ChildProcess::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const {
  return wait_until([&] { return standard_output().find(text) != std::string::npos; }, timeout);
}

std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  if (exit_code_) return exit_code_;
  wait_until(
      [&] {
        int status = 0;
        // The code is cached because a process can be reaped only once; later calls return it
        // without waiting.
        if (waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = decode_status(status);
        return exit_code_.has_value();
      },
      timeout);
  return exit_code_;
}

void ChildProcess::terminate() {
  // SIGTERM goes to the whole group, with 5 s to end, and only then SIGKILL.
  if (pid_ <= 0 || exit_code_) return;
  kill(-pid_, SIGTERM);
  if (!wait_for_exit(std::chrono::seconds(5))) {
    kill(-pid_, SIGKILL);
    wait_for_exit(std::chrono::seconds(5));
  }
}

}  // namespace tavu::testing

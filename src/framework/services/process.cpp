#include "framework/services/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include "framework/services/operation_service.h"

namespace tavu::framework {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// One line of /proc/PID/stat: "pid (name) state ppid ...". The name may hold spaces and
// parentheses, so the fields are read after the last ')'.
std::optional<ProcessEntry> read_process(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  const size_t end = line.rfind(')');
  ProcessEntry entry{pid, 0, 0};
  long parent = 0;
  if (end == std::string::npos || std::sscanf(line.c_str() + end + 1, " %c %ld", &entry.state, &parent) != 2) {
    return std::nullopt;
  }
  entry.parent = static_cast<pid_t>(parent);
  return entry;
}

// Waits until every child has gone, collecting the ended ones that no watcher (GLib's, for the web
// processes) collects; a child still running at the deadline is killed.
void end_child_processes() {
  const pid_t self = getpid();
  std::vector<pid_t> children;
  for (const ProcessEntry& child : child_processes(self)) children.push_back(child.pid);
  for (pid_t pid : children) kill(pid, SIGTERM);
  const auto collect_from = Clock::now() + std::chrono::milliseconds(500);
  const auto kill_from = Clock::now() + std::chrono::seconds(3);
  while (!children.empty()) {
    std::erase_if(children, [&](pid_t pid) {
      auto entry = read_process(pid);
      if (!entry || entry->parent != self) return true;
      return entry->state == 'Z' && Clock::now() >= collect_from && waitpid(pid, nullptr, WNOHANG) != 0;
    });
    if (Clock::now() >= kill_from) {
      for (pid_t pid : children) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// Descriptors from a library that opened them without the flag (listening sockets, the display and
// bus connections) would otherwise live on in the new image.
void close_descriptors_on_exec() {
  std::vector<int> descriptors;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const int fd = std::atoi(entry.path().filename().c_str());
    if (fd > STDERR_FILENO) descriptors.push_back(fd);
  }
  for (int fd : descriptors) {
    const int flags = fcntl(fd, F_GETFD);
    if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

// A first start inherits no blocked signals and no signals set to be ignored.
void reset_signals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) signal(number, SIG_DFL);
  }
}

}  // namespace

std::vector<ProcessEntry> child_processes(pid_t parent) {
  std::vector<ProcessEntry> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto process = read_process(static_cast<pid_t>(std::atol(name.c_str())));
    if (process && process->parent == parent) children.push_back(*process);
  }
  return children;
}

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot find the running executable: " + ec.message());
  return path;
}

Status restart_process(const std::filesystem::path& executable, const std::function<void()>& before) {
  const std::string path = executable.string();
  // Checked before anything is ended: a restart that cannot happen leaves the program running whole.
  if (access(path.c_str(), X_OK) != 0) return make_error("cannot restart " + path + ": " + std::strerror(errno));
  if (before) before();
  end_child_processes();
  close_descriptors_on_exec();
  reset_signals();
  std::fflush(nullptr);
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  execv(path.c_str(), argv);
  return make_error("cannot restart " + path + ": " + std::strerror(errno));
}

std::unique_ptr<Service> make_process_service(std::filesystem::path executable, std::function<void()> before_restart) {
  return std::make_unique<OperationService>(
      "process", std::map<std::string, Operation>{
                     {"restart",
                      [executable, before_restart](const ServiceCall&, ServiceReply reply) {
                        reply_error(reply, restart_process(executable, before_restart).error());
                      }},
                 });
}

}  // namespace tavu::framework

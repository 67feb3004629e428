#pragma once
// "process": restart replaces the running process with a new run of its executable, without
// arguments (after an update the new executable is the one started).

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <sys/types.h>

#include "framework/service.h"
#include "support/result.h"

namespace tavu::framework {

// A process as /proc shows it: its state letter ('Z' once it has ended and waits to be collected)
// and its parent.
struct ProcessEntry {
  pid_t pid;
  char state;
  pid_t parent;
};

// The processes whose parent is `parent`: running, or ended and not yet collected.
std::vector<ProcessEntry> child_processes(pid_t parent);

// The file the running process was started from (/proc/self/exe).
Result<std::filesystem::path> running_executable();

// Runs `before` (the framework saves its window state there), ends the child processes (the web
// processes), marks every descriptor but the standard three close-on-exec, then executes
// `executable` in place of this process, so the new image starts as fresh as a first start.
// Returns only when that fails.
Status restart_process(const std::filesystem::path& executable, const std::function<void()>& before = {});

std::unique_ptr<Service> make_process_service(std::filesystem::path executable,
                                              std::function<void()> before_restart = {});

}  // namespace tavu::framework

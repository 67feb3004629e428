#pragma once
// "process": restart replaces the running process with a new run of its executable, without
// arguments (after an update the new executable is the one started).

#include <filesystem>
#include <functional>
#include <memory>

#include "framework/service.h"
#include "support/result.h"

namespace tavu::framework {

// The file the running process was started from (/proc/self/exe).
Result<std::filesystem::path> running_executable();

// Runs `before` (the framework saves its window state there), then executes `executable`
// in place of this process. Returns only when that fails.
Status restart_process(const std::filesystem::path& executable, const std::function<void()>& before = {});

std::unique_ptr<Service> make_process_service(std::filesystem::path executable, std::function<void()> before_restart = {});

}  // namespace tavu::framework

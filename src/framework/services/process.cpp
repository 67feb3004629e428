#include "framework/services/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/services/operation_service.h"

namespace tavu::framework {

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot find the running executable: " + ec.message());
  return path;
}

Status restart_process(const std::filesystem::path& executable, const std::function<void()>& before) {
  if (before) before();
  std::fflush(nullptr);
  const std::string path = executable.string();
  char* const argv[] = {const_cast<char*>(path.c_str()), nullptr};
  execv(path.c_str(), argv);
  return make_error("cannot restart " + path + ": " + std::strerror(errno));
}

std::unique_ptr<Service> make_process_service(std::filesystem::path executable, std::function<void()> before_restart) {
  return std::make_unique<OperationService>(
      "process", std::map<std::string, Operation>{
                     {"restart", [executable, before_restart](const ServiceCall&, ServiceReply reply) {
                        reply_error(reply, restart_process(executable, before_restart).error());
                      }},
                 });
}

}  // namespace tavu::framework

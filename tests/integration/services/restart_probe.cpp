// Test program for the restart service: each run adds a line to the file named by
// TAVU_RESTART_PROBE; the first run opens a descriptor without close-on-exec and starts a child,
// then restarts itself through the "process" service; the second run reports what it inherited.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "framework/services/process.h"

int main(int argc, char**) {
  const char* file = std::getenv("TAVU_RESTART_PROBE");
  if (!file) return 2;
  int runs = 0;
  {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("run ", 0) == 0) ++runs;
  }
  std::ofstream(file, std::ios::app) << "run " << runs + 1 << " with " << argc - 1 << " arguments\n";
  if (runs > 0) {
    const char* descriptor = std::getenv("TAVU_RESTART_PROBE_FD");
    const bool inherited = descriptor && fcntl(std::atoi(descriptor), F_GETFD) != -1;
    std::ofstream(file, std::ios::app) << (inherited ? "descriptor inherited\n" : "no descriptor inherited\n")
                                       << tavu::framework::child_processes(getpid()).size() << " children\n";
    return 0;
  }
  setenv("TAVU_RESTART_PROBE_FD", std::to_string(open("/dev/null", O_RDONLY)).c_str(), 1);
  if (fork() == 0) {
    execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
    _exit(127);
  }
  auto executable = tavu::framework::running_executable();
  if (!executable) return 3;
  auto service = tavu::framework::make_process_service(
      *executable, [file] { std::ofstream(file, std::ios::app) << "before restart\n"; });
  service->handle({"process", "restart", nullptr, "main"}, [](bool, std::string error) { std::cerr << error << "\n"; });
  return 4;
}

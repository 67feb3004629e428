// Test program for the restart service: each run adds a line to the file named by
// TAVU_RESTART_PROBE; the first run restarts itself through the "process" service.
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
  if (runs > 0) return 0;
  auto executable = tavu::framework::running_executable();
  if (!executable) return 3;
  auto service = tavu::framework::make_process_service(*executable, [file] {
    std::ofstream(file, std::ios::app) << "before restart\n";
  });
  service->handle({"process", "restart", nullptr, "main"}, [](bool, std::string error) { std::cerr << error << "\n"; });
  return 4;
}

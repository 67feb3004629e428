/*
 * Drives scripts/test-env from the source tree to start, restart and stop a private session, and
 * applies the script's variables to this process. The constructor runs "start" on the temporary
 * folder, reads the export lines the script leaves in its env file, and sets each variable after
 * saving its old value. The destructor runs "stop" and then puts every saved value back or removes
 * the variable. pids reads the pids file in that same folder.
 */
#include "support/test_environment.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "support/process.h"

#ifndef TAVU_SOURCE_DIR
#error TAVU_SOURCE_DIR must name the source tree
#endif

namespace tavu::testing {
namespace {

std::string script() { return std::string(TAVU_SOURCE_DIR) + "/scripts/test-env"; }

// Lines of the form: export NAME='value'
std::map<std::string, std::string> read_env_file(const std::filesystem::path& file) {
  std::map<std::string, std::string> vars;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const std::string prefix = "export ";
    if (line.rfind(prefix, 0) != 0) continue;
    auto eq = line.find('=');
    std::string name = line.substr(prefix.size(), eq - prefix.size());
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
    vars[name] = value;
  }
  return vars;
}

// Removes only trailing newlines and spaces, so pactl output such as "Mute: yes" followed by a
// newline compares equal to its text.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

TestEnvironment::TestEnvironment() {
  auto started = run_command({script(), "start", dir().string()});
  if (started.exit_code != 0) throw std::runtime_error("scripts/test-env start failed");
  variables_ = read_env_file(dir() / "env");
  for (const auto& [name, value] : variables_) {
    const char* old = std::getenv(name.c_str());
    // Records whether the variable existed, so the destructor can unset the ones that did not
    // instead of leaving them set.
    previous_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    setenv(name.c_str(), value.c_str(), 1);
  }
}

std::vector<int> TestEnvironment::pids() const {
  std::vector<int> pids;
  std::ifstream in(dir() / "pids");
  // Reads whitespace-separated integers until the first non-number or the end; a missing file
  // gives an empty list.
  for (int pid; in >> pid;) pids.push_back(pid);
  return pids;
}

void TestEnvironment::restart_audio() {
  if (run_command({script(), "restart-audio", dir().string()}).exit_code != 0)
    throw std::runtime_error("scripts/test-env restart-audio failed");
}

TestEnvironment::~TestEnvironment() {
  // The result of stop is not checked, so the saved variables are restored even when stopping
  // fails.
  run_command({script(), "stop", dir().string()});
  for (const auto& [name, value] : previous_) {
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
}

std::string pactl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv = {"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return trimmed(run_command(argv).output);
}

// True only for the exact text "Mute: yes"; an error message or an unknown source reads as not
// muted.
bool source_muted(const std::string& source) { return pactl({"get-source-mute", source}) == "Mute: yes"; }

}  // namespace tavu::testing

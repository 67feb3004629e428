#include "support/pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tavu::testing {
namespace {

// Forks a child with the environment extended by env, stdout to out_fd (or /dev/null).
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int out_fd) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    if (!env.contains(entry.substr(0, entry.find('=')))) environment.push_back(entry);
  }
  for (const auto& [key, value] : env) environment.push_back(key + "=" + value);
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, STDIN_FILENO);
    dup2(out_fd >= 0 ? out_fd : null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  return pid;
}

void write_samples(const std::filesystem::path& file, float amplitude) {
  constexpr int rate = 48000;
  std::vector<float> samples(static_cast<std::size_t>(rate) * 60);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

}  // namespace

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

CommandResult run_command(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = spawn(argv, env, fds[1]);
  close(fds[1]);
  CommandResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env)
    : pid_(spawn(argv, env, -1)) {}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

bool ChildProcess::running() const { return waitpid(pid_, nullptr, WNOHANG) == 0; }

PulseServer::PulseServer(PulseServerOptions options) {
  const auto& dir = dir_.path();
  address_ = "unix:" + (dir / "native").string();
  std::string config = ".fail\nload-module module-native-protocol-unix auth-anonymous=1 socket=" + (dir / "native").string() +
                       "\nload-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers\n";
  if (options.microphones)
    config +=
        "load-module module-null-sink sink_name=feed sink_properties=device.description=Feed\n"
        "load-module module-remap-source master=feed.monitor source_name=mic_feed "
        "source_properties=\"device.description='Feed Microphone'\"\n"
        "load-module module-null-source source_name=mic_silent description=Silent_Microphone\n"
        "set-default-source mic_feed\n";
  config += "set-default-sink speakers\n";
  write_file(dir / "default.pa", config);
  write_file(dir / "client.conf", "autospawn = no\n");
  std::filesystem::create_directories(dir / "home");
  daemon_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{"pulseaudio", "-n", "-F", (dir / "default.pa").string(), "--daemonize=no",
                               "--exit-idle-time=-1", "--disallow-exit"},
      std::map<std::string, std::string>{{"HOME", (dir / "home").string()},
                                         {"PULSE_RUNTIME_PATH", dir.string()},
                                         {"PULSE_STATE_PATH", (dir / "state").string()}});
  const bool ready = wait_until([&] { return run_command({"pactl", "--server=" + address_, "info"}, client_env()).exit_code == 0; },
                                std::chrono::seconds(20));
  if (!ready) throw std::runtime_error("private PulseAudio server did not start");
}

PulseServer::~PulseServer() = default;

std::map<std::string, std::string> PulseServer::client_env() const {
  return {{"PULSE_SERVER", address_}, {"PULSE_CLIENTCONFIG", (dir_.path() / "client.conf").string()}};
}

std::string PulseServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl", "--server=" + address_};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run_command(argv, client_env());
  EXPECT_EQ(result.exit_code, 0) << "pactl failed: " << args.front();
  return result.out;
}

std::unique_ptr<ChildProcess> PulseServer::play(const std::filesystem::path& file, const std::string& sink) const {
  std::vector<std::string> argv = {"pacat", "--server=" + address_, "--playback", "--raw", "--format=float32le",
                                   "--rate=48000", "--channels=1", "--latency-msec=20"};
  if (!sink.empty()) argv.push_back("--device=" + sink);
  argv.push_back(file.string());
  return std::make_unique<ChildProcess>(argv, client_env());
}

std::unique_ptr<ChildProcess> PulseServer::play_tone(const std::string& sink) const {
  const auto file = dir_.path() / "tone.raw";
  if (!std::filesystem::exists(file)) write_samples(file, 0.5f);
  return play(file, sink);
}

std::unique_ptr<ChildProcess> PulseServer::play_silence(const std::string& sink) const {
  const auto file = dir_.path() / "silence.raw";
  if (!std::filesystem::exists(file)) write_samples(file, 0.0f);
  return play(file, sink);
}

}  // namespace tavu::testing

#include "support/pulse_server.h"

#include <csignal>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string_view>

namespace tavu::testing {
namespace {

void write_samples(const std::filesystem::path& file, float amplitude) {
  constexpr int rate = 48000;
  std::vector<float> samples(static_cast<std::size_t>(rate) * 60);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()),
            static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

// The devices as server commands: lines of a PulseAudio start-up script, or pactl commands.
// No module-null-source: PipeWire's pulse server has none, so the silent microphone listens
// to a null sink nothing plays into.
std::vector<std::string> device_commands(const PulseServerOptions& options) {
  std::vector<std::string> commands = {
      "load-module module-null-sink sink_name=speakers sink_properties=device.description=Speakers"};
  if (options.microphones)
    commands.insert(commands.end(),
                    {"load-module module-null-sink sink_name=feed sink_properties=device.description=Feed",
                     "load-module module-remap-source master=feed.monitor source_name=mic_feed "
                     "source_properties=\"device.description='Feed Microphone'\"",
                     "load-module module-null-sink sink_name=silence sink_properties=device.description=Silence",
                     "load-module module-remap-source master=silence.monitor source_name=mic_silent "
                     "source_properties=device.description=Silent_Microphone",
                     "set-default-source mic_feed"});
  commands.push_back("set-default-sink speakers");
  return commands;
}

// "load-module NAME ARGUMENTS" as pactl arguments: the module's arguments stay one.
std::vector<std::string> pactl_arguments(const std::string& command) {
  std::vector<std::string> args;
  std::string_view rest = command;
  for (int word = 0; word < 2 && !rest.empty(); ++word) {
    const auto space = rest.find(' ');
    args.emplace_back(rest.substr(0, space));
    rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
  }
  if (!rest.empty()) args.emplace_back(rest);
  return args;
}

bool pipewire_requested() {
  const char* server = std::getenv("TAVU_TEST_AUDIO_SERVER");
  return server && std::string_view(server) == "pipewire";
}

}  // namespace

PulseServer::PulseServer(PulseServerOptions options) : options_(options) {
  address_ = "unix:" + (dir_.path() / "native").string();
  write_file(dir_.path() / "client.conf", "autospawn = no\n");
  std::filesystem::create_directories(dir_.path() / "home");
  start_daemons();
}

void PulseServer::start_daemons() {
  if (pipewire_requested())
    start_pipewire(options_);
  else
    start_pulseaudio(options_);
}

void PulseServer::stop_daemons() {
  resume();                                       // a stopped daemon would not see its end
  while (!daemons_.empty()) daemons_.pop_back();  // clients of a daemon go before it
  // The sockets a killed bus and PipeWire leave behind would stop their next start.
  for (const char* socket : {"bus", "runtime/pipewire-0", "runtime/pipewire-0.lock", "runtime/pipewire-0-manager",
                             "runtime/pipewire-0-manager.lock"})
    std::filesystem::remove(dir_.path() / socket);
}

void PulseServer::restart() {
  stop_daemons();
  start_daemons();
}

void PulseServer::start_pulseaudio(const PulseServerOptions& options) {
  const auto& dir = dir_.path();
  std::string config =
      ".fail\nload-module module-native-protocol-unix auth-anonymous=1 socket=" + (dir / "native").string() + "\n";
  for (auto command : device_commands(options)) {
    // A sink that rewinds for a new stream has already handed what it rewrites to its monitor,
    // which then misses the stream's first milliseconds.
    if (command.starts_with("load-module module-null-sink ")) command += " norewinds=1";
    config += command + "\n";
  }
  write_file(dir / "default.pa", config);
  daemons_.push_back(std::make_unique<ChildProcess>(
      std::vector<std::string>{"pulseaudio", "-n", "-F", (dir / "default.pa").string(), "--daemonize=no",
                               "--exit-idle-time=20", "--disallow-exit"},  // it ends by itself should the test crash
      log_dir("pulseaudio"),
      // No session bus: servers sharing one fight over the name org.PulseAudio1 and all but one quit.
      std::map<std::string, std::string>{{"HOME", (dir / "home").string()},
                                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
                                         {"XDG_RUNTIME_DIR", dir.string()},
                                         {"PULSE_RUNTIME_PATH", dir.string()},
                                         {"PULSE_STATE_PATH", (dir / "state").string()}}));
  if (!wait_until([&] { return run_command({"pactl", "--server=" + address_, "info"}).exit_code == 0; }))
    throw std::runtime_error("private PulseAudio server did not start");
}

// PipeWire with its session manager and its pulse server, on a bus of their own (the session
// manager needs one). Each is killed should the test die first.
void PulseServer::start_pipewire(const PulseServerOptions& options) {
  const auto& dir = dir_.path();
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  const std::map<std::string, std::string> env = {
      {"HOME", (dir / "home").string()},
      {"XDG_CONFIG_HOME", (dir / "home/config").string()},
      {"XDG_STATE_HOME", (dir / "home/state").string()},
      {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
      {"PULSE_RUNTIME_PATH", dir.string()},  // the pulse server's socket: DIR/native
      {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "bus").string()}};
  const auto daemon = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
    daemons_.push_back(std::make_unique<ChildProcess>(argv, log_dir(argv[4]), env));
  };
  daemon({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + (dir / "bus").string()});
  if (!wait_until([&] { return std::filesystem::exists(dir / "bus"); }))
    throw std::runtime_error("private session bus did not start");
  daemon({"pipewire"});
  // The others give up at once when PipeWire is not listening yet.
  if (!wait_until([&] { return std::filesystem::exists(dir / "runtime/pipewire-0"); }))
    throw std::runtime_error("private PipeWire server did not start");
  daemon({"wireplumber"});
  daemon({"pipewire-pulse"});
  // Ready once the session manager has chosen the defaults (until then they read "@DEFAULT_SINK@").
  const bool ready = wait_until([&] {
    const auto info = run_command({"pactl", "--server=" + address_, "info"});
    return info.exit_code == 0 && info.output.find("@DEFAULT_SINK@") == std::string::npos;
  });
  if (!ready) {
    std::string logs;
    for (const auto& daemon : daemons_) logs += "\n" + daemon->standard_error();
    throw std::runtime_error("private PipeWire server did not start:" + logs);
  }
  for (const auto& command : device_commands(options)) pactl(pactl_arguments(command));
}

PulseServer::~PulseServer() { stop_daemons(); }

std::map<std::string, std::string> PulseServer::client_env() const {
  return {{"PULSE_SERVER", address_}, {"PULSE_CLIENTCONFIG", (dir_.path() / "client.conf").string()}};
}

std::string PulseServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl", "--server=" + address_};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run_command(argv);
  EXPECT_EQ(result.exit_code, 0) << "pactl failed: " << args.front();
  // PipeWire's session manager applies a new default after pactl has returned: wait until the
  // server reports it, so that what follows meets the default the test has chosen.
  if (args.size() == 2 && args[0].starts_with("set-default-")) {
    const std::string query = "get-default-" + args[0].substr(std::string_view("set-default-").size());
    const bool applied = wait_until([&] {
      const auto reported = run_command({"pactl", "--server=" + address_, query});
      return reported.exit_code == 0 && reported.output.substr(0, reported.output.find('\n')) == args[1];
    });
    EXPECT_TRUE(applied) << "the server did not take " << args[1] << " as its default";
  }
  return result.output;
}

std::unique_ptr<ChildProcess> PulseServer::play(const std::filesystem::path& file, const std::string& sink,
                                                const TestClient& client) const {
  std::vector<std::string> argv = {"--playback",   "--raw",        "--format=float32le",
                                   "--rate=48000", "--channels=1", "--latency-msec=20"};
  if (!sink.empty()) argv.push_back("--device=" + sink);
  argv.push_back(file.string());
  return start(std::move(argv), client);
}

std::unique_ptr<ChildProcess> PulseServer::record(const TestClient& client) const {
  return start({"--record", "--raw", "--format=float32le", "--rate=48000", "--channels=1", "/dev/null"}, client);
}

std::unique_ptr<ChildProcess> PulseServer::start(std::vector<std::string> args, const TestClient& client) const {
  std::vector<std::string> argv = {client.program, "--server=" + address_};
  argv.insert(argv.end(), client.args.begin(), client.args.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return std::make_unique<ChildProcess>(argv, log_dir("pacat"), client.env);
}

TestClient PulseServer::pacat_copy(const std::string& name) const {
  const auto copy = dir_.path() / "bin" / name;
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file("/usr/bin/pacat", copy, std::filesystem::copy_options::skip_existing);
  return {copy.string(), {}, {}};
}

void PulseServer::pause() const {
  for (const auto& daemon : daemons_) ::kill(daemon->pid(), SIGSTOP);
}

void PulseServer::resume() const {
  for (const auto& daemon : daemons_) ::kill(daemon->pid(), SIGCONT);
}

std::filesystem::path PulseServer::log_dir(const std::string& name) const {
  return dir_.path() / "logs" / (name + "-" + std::to_string(++children_));
}

std::unique_ptr<ChildProcess> PulseServer::play_tone(const std::string& sink) const {
  const auto file = dir_.path() / "tone.raw";
  if (!std::filesystem::exists(file)) write_samples(file, 0.5f);
  return play(file, sink);
}

std::unique_ptr<ChildProcess> PulseServer::play_silence(const std::string& sink, const TestClient& client) const {
  const auto file = dir_.path() / "silence.raw";
  if (!std::filesystem::exists(file)) write_samples(file, 0.0f);
  return play(file, sink, client);
}

}  // namespace tavu::testing

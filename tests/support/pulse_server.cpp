#include "support/pulse_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

namespace tavu::testing {
namespace {

void write_samples(const std::filesystem::path& file, float amplitude) {
  constexpr int rate = 48000;
  std::vector<float> samples(static_cast<std::size_t>(rate) * 60);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate));
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * sizeof(float)));
}

}  // namespace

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
                               "--exit-idle-time=20", "--disallow-exit"},  // it ends by itself should the test crash
      log_dir("pulseaudio"),
      // No session bus: servers sharing one fight over the name org.PulseAudio1 and all but one quit.
      std::map<std::string, std::string>{{"HOME", (dir / "home").string()},
                                         {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()},
                                         {"XDG_RUNTIME_DIR", dir.string()},
                                         {"PULSE_RUNTIME_PATH", dir.string()},
                                         {"PULSE_STATE_PATH", (dir / "state").string()}});
  const bool ready = wait_until([&] { return run_command({"pactl", "--server=" + address_, "info"}).exit_code == 0; });
  if (!ready) throw std::runtime_error("private PulseAudio server did not start");
}

PulseServer::~PulseServer() = default;

std::map<std::string, std::string> PulseServer::client_env() const {
  return {{"PULSE_SERVER", address_}, {"PULSE_CLIENTCONFIG", (dir_.path() / "client.conf").string()}};
}

std::string PulseServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv = {"pactl", "--server=" + address_};
  argv.insert(argv.end(), args.begin(), args.end());
  auto result = run_command(argv);
  EXPECT_EQ(result.exit_code, 0) << "pactl failed: " << args.front();
  return result.output;
}

std::unique_ptr<ChildProcess> PulseServer::play(const std::filesystem::path& file, const std::string& sink) const {
  std::vector<std::string> argv = {"pacat", "--server=" + address_, "--playback", "--raw", "--format=float32le",
                                   "--rate=48000", "--channels=1", "--latency-msec=20"};
  if (!sink.empty()) argv.push_back("--device=" + sink);
  argv.push_back(file.string());
  return std::make_unique<ChildProcess>(argv, log_dir("pacat"));
}

std::unique_ptr<ChildProcess> PulseServer::record() const {
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{"pacat", "--server=" + address_, "--record", "--raw", "--format=float32le",
                               "--rate=48000", "--channels=1", "/dev/null"},
      log_dir("pacat"));
}

std::filesystem::path PulseServer::log_dir(const std::string& name) const {
  return dir_.path() / "logs" / (name + "-" + std::to_string(++children_));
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

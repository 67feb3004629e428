// The real program in a fresh private desktop: windows, tray, hotkey, overlay, automatic mute,
// settings file, exit codes, a second start and the desktop portal's hotkey of a Wayland
// session, all checked from outside.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>

#include "support/portal_stand_in.h"
#include "support/process.h"
#include "support/raw_websocket.h"
#include "support/test_environment.h"
#include "support/test_home.h"
#include "support/watcher_stand_in.h"

namespace tavu::testing {
namespace {

namespace fs = std::filesystem;

// What the program plays, recorded from the monitor of the default output "speakers" as mono
// 16-bit samples at 48 kHz.
class SpeakerRecording {
 public:
  static constexpr size_t kSamplesPerSecond = 48000;

  explicit SpeakerRecording(const fs::path& log_dir)
      : recorder_({"parec", "--device=speakers.monitor", "--raw", "--format=s16le", "--channels=1",
                   "--rate=" + std::to_string(kSamplesPerSecond), "--latency-msec=10"},
                  log_dir) {}

  size_t length() const { return recorder_.standard_output().size() / sizeof(int16_t); }

  // The first sample at or after `from` louder than a tenth of full scale (the feedback tones
  // play at a fifth).
  std::optional<size_t> sound_after(size_t from) const {
    constexpr int kLoud = INT16_MAX / 10;
    const std::string raw = recorder_.standard_output();
    for (size_t i = from; (i + 1) * sizeof(int16_t) <= raw.size(); ++i) {
      int16_t sample;
      std::memcpy(&sample, raw.data() + i * sizeof(int16_t), sizeof sample);
      if (std::abs(sample) > kLoud) return i;
    }
    return std::nullopt;
  }

 private:
  ChildProcess recorder_;
};

// A headless Wayland compositor with XWayland on the environment's runtime folder; this
// process's X clients (xdotool, xwininfo) talk to XWayland while it lives.
class WestonSession {
 public:
  explicit WestonSession(const fs::path& dir)
      : log_(dir / "weston.log"),
        compositor_({"weston", "--backend=headless-backend.so", "--socket=" + std::string(kSocket), "--xwayland",
                     "--log=" + log_.string()},
                    dir) {
    const char* display = std::getenv("DISPLAY");
    previous_display_ = display ? display : "";
  }
  ~WestonSession() { setenv("DISPLAY", previous_display_.c_str(), 1); }

  static constexpr const char* kSocket = "tavu-wayland";

  // The X display XWayland listens on, once weston has said it; this process then uses it.
  std::optional<std::string> x_display() {
    static const std::string kListening = "xserver listening on display ";
    std::string display;
    wait_until(
        [&] {
          const std::string log = fs::exists(log_) ? read_file(log_) : "";
          const auto at = log.find(kListening);
          if (at == std::string::npos) return false;
          display = log.substr(at + kListening.size(), log.find('\n', at) - at - kListening.size());
          return true;
        },
        std::chrono::seconds(60));
    if (display.empty()) return std::nullopt;
    setenv("DISPLAY", display.c_str(), 1);
    return display;
  }

 private:
  fs::path log_;
  ChildProcess compositor_;
  std::string previous_display_;
};

class Startup : public ::testing::Test {
 protected:
  fs::path config_dir() const { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "com.dovane.tavu"; }
  fs::path config_file() const { return config_dir() / "config.json"; }

  void write_settings(const std::string& json) { write_file(config_file(), json); }

  void start(std::map<std::string, std::string> extra_env = {}) {
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{TAVU_BINARY}, env_.dir() / "logs",
                                              std::move(extra_env));
  }

  // Set-up has finished once the tray (built last) has registered.
  void start_and_wait_for_tray(std::map<std::string, std::string> extra_env = {}) {
    start(std::move(extra_env));
    ASSERT_TRUE(wait_until([&] { return !watcher_.registered_items().empty(); }, std::chrono::seconds(60)))
        << program_->standard_error();
  }

  std::string tray_bus_name() const { return watcher_.registered_items().front(); }

  CommandResult tray_call(const std::string& path, const std::string& method, std::vector<std::string> args) {
    std::vector<std::string> argv = {"gdbus",         "call", "--session", "--dest", tray_bus_name(),
                                     "--object-path", path,   "--method",  method,   "--"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv);
  }

  void click_menu_item(int id) {
    auto reply = tray_call("/MenuBar", "com.canonical.dbusmenu.Event", {std::to_string(id), "clicked", "<0>", "0"});
    ASSERT_EQ(reply.exit_code, 0) << reply.output;
  }

  std::string tray_icon_pixels() {
    return tray_call("/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get",
                     {"org.kde.StatusNotifierItem", "IconPixmap"})
        .output;
  }

  // The X windows with exactly this title (GTK adds an unmapped leader window of the same name).
  std::vector<std::string> windows_named(const std::string& title) {
    std::vector<std::string> ids;
    std::stringstream found(run_command({"xdotool", "search", "--name", "^" + title + "$"}).output);
    for (std::string id; std::getline(found, id);)
      if (!id.empty()) ids.push_back(id);
    return ids;
  }
  std::string window_info(const std::string& id) { return run_command({"xwininfo", "-id", id}).output; }
  // The mapped window with this title, or empty.
  std::string viewable_window(const std::string& title) {
    for (const auto& id : windows_named(title))
      if (window_info(id).find("IsViewable") != std::string::npos) return id;
    return {};
  }
  bool window_viewable(const std::string& title) { return !viewable_window(title).empty(); }

  // The top-level window (a window manager frame) that takes pointer input at this point.
  std::string window_taking_input_at(int x, int y) {
    run_command({"xdotool", "mousemove", std::to_string(x), std::to_string(y)});
    std::stringstream location(run_command({"xdotool", "getmouselocation", "--shell"}).output);
    for (std::string line; std::getline(location, line);)
      if (line.rfind("WINDOW=", 0) == 0) return line.substr(7);
    return {};
  }
  // True when `inner` is `outer` or lies inside it.
  bool window_contains(const std::string& outer, const std::string& inner) {
    if (outer == inner) return true;
    std::stringstream hex;
    hex << "0x" << std::hex << std::stoul(inner) << " ";
    return run_command({"xwininfo", "-tree", "-id", outer}).output.find(hex.str()) != std::string::npos;
  }

  TestEnvironment env_;
  WatcherStandIn watcher_;
  std::unique_ptr<ChildProcess> program_;
};

TEST_F(Startup, FirstStartShowsMainKeepsOverlayHiddenAndWritesNoSettings) {
  start_and_wait_for_tray();
  EXPECT_TRUE(program_->wait_for_output("Stream Deck WebSocket server listening on: 127.0.0.1:18080"));
  EXPECT_TRUE(wait_until([&] { return window_viewable("Tavu"); }));
  EXPECT_FALSE(windows_named("Overlay").empty());
  EXPECT_FALSE(window_viewable("Overlay"));
  auto layout = tray_call("/MenuBar", "com.canonical.dbusmenu.GetLayout", {"0", "-1", "@as []"}).output;
  auto show = layout.find("Show Tavu"), toggle = layout.find("Mute/Unmute"), quit = layout.find("Quit");
  EXPECT_TRUE(show < toggle && toggle < quit && quit != std::string::npos) << layout;
  EXPECT_FALSE(fs::exists(config_file()));
}

TEST_F(Startup, SavedHotkeyTogglesTheSelectedMicrophone) {
  write_settings(R"({"hotkey": "Ctrl+Alt+M", "selected_device_id": "mic_silent"})");
  start_and_wait_for_tray();
  ASSERT_FALSE(source_muted("mic_silent"));
  run_command({"xdotool", "key", "ctrl+alt+m"});
  EXPECT_TRUE(wait_until([] { return source_muted("mic_silent"); })) << program_->standard_error();
  run_command({"xdotool", "key", "ctrl+alt+m"});
  EXPECT_TRUE(wait_until([] { return !source_muted("mic_silent"); }));
  EXPECT_FALSE(source_muted("mic_feed"));
}

TEST_F(Startup, PushToTalkUnmutesWhileTheKeyIsHeld) {
  write_settings(R"({"hotkey": "Ctrl+Alt+T", "ptt_enabled": true})");
  pactl({"set-source-mute", "mic_feed", "1"});
  start_and_wait_for_tray();
  run_command({"xdotool", "keydown", "ctrl+alt+t"});
  EXPECT_TRUE(wait_until([] { return !source_muted("mic_feed"); })) << program_->standard_error();
  run_command({"xdotool", "keyup", "ctrl+alt+t"});
  EXPECT_TRUE(wait_until([] { return source_muted("mic_feed"); }));
}

TEST_F(Startup, EnabledOverlayIsShownAtItsSavedPositionAndLetsClicksThrough) {
  write_settings(R"({"overlay_enabled": true, "overlay_position_x": 300.9, "overlay_position_y": 200})");
  start_and_wait_for_tray();
  ASSERT_TRUE(wait_until([&] { return window_viewable("Overlay"); }));
  const std::string overlay = viewable_window("Overlay");
  EXPECT_TRUE(wait_until([&] {
    auto info = window_info(overlay);
    return info.find("Absolute upper-left X:  300") != std::string::npos &&
           info.find("Absolute upper-left Y:  200") != std::string::npos;
  })) << window_info(overlay);

  // With "main" moved under the overlay's middle, the pointer there reaches "main".
  ASSERT_TRUE(wait_until([&] { return window_viewable("Tavu"); }));
  const std::string main = viewable_window("Tavu");
  run_command({"xdotool", "windowmove", main, "100", "100"});
  EXPECT_TRUE(wait_until([&] { return window_contains(window_taking_input_at(340, 240), main); }))
      << window_taking_input_at(340, 240);
  EXPECT_FALSE(window_contains(window_taking_input_at(340, 240), overlay));
}

TEST_F(Startup, SavedAutoMuteMutesASilentMicrophone) {
  pactl({"set-default-source", "mic_silent"});
  write_settings(R"({"selected_device_id": "mic_silent", "auto_mute_enabled": true, "auto_mute_delay": 300})");
  start_and_wait_for_tray();
  EXPECT_TRUE(wait_until([] { return source_muted("mic_silent"); }, std::chrono::seconds(30)))
      << program_->standard_error();
}

// The restarted server starts with the microphone live again, and the gate listens on it anew.
TEST_F(Startup, AutoMuteMutesAgainAfterTheSoundServerRestarted) {
  pactl({"set-default-source", "mic_silent"});
  write_settings(R"({"selected_device_id": "mic_silent", "auto_mute_enabled": true, "auto_mute_delay": 300})");
  start_and_wait_for_tray();
  ASSERT_TRUE(wait_until([] { return source_muted("mic_silent"); }, std::chrono::seconds(30)))
      << program_->standard_error();
  env_.restart_audio();
  EXPECT_TRUE(wait_until([&] {
    return program_->standard_error().find("an error occurred on voice gate stream: ") != std::string::npos;
  }));
  EXPECT_TRUE(wait_until([] { return source_muted("mic_silent"); }, std::chrono::seconds(60)))
      << program_->standard_error();
}

TEST_F(Startup, RunsOnWithABadHotkeyATakenPortAndNoDiscord) {
  int taken = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(18080);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int yes = 1;
  setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(taken, 1), 0);
  write_settings(R"({"hotkey": "Ctrl+Nothing+Q", "discord_rpc_enabled": true})");
  start_and_wait_for_tray();
  EXPECT_TRUE(wait_until(
      [&] { return program_->standard_error().find("Failed to bind WebSocket server: ") != std::string::npos; }));
  click_menu_item(2);
  EXPECT_TRUE(wait_until([] { return source_muted("mic_feed"); })) << program_->standard_error();
  EXPECT_FALSE(program_->wait_for_exit(std::chrono::milliseconds(200)).has_value());
  close(taken);
}

TEST_F(Startup, TrayTogglesShowsAndQuits) {
  start_and_wait_for_tray();
  SpeakerRecording speakers(env_.dir() / "speakers");
  // Once the recording delivers samples, it hears every tone played after.
  ASSERT_TRUE(wait_until([&] { return speakers.length() > 0; }));
  std::string unmuted_icon = tray_icon_pixels();
  const size_t before_mute = speakers.length();
  click_menu_item(2);
  EXPECT_TRUE(wait_until([] { return source_muted("mic_feed"); })) << program_->standard_error();
  EXPECT_TRUE(wait_until([&] { return tray_icon_pixels() != unmuted_icon; }));
  ASSERT_TRUE(wait_until([&] { return speakers.sound_after(before_mute).has_value(); }, std::chrono::seconds(30)));

  // The next tone is looked for once the first one has played out.
  const size_t after_mute_tone = *speakers.sound_after(before_mute) + SpeakerRecording::kSamplesPerSecond;
  ASSERT_TRUE(wait_until([&] { return speakers.length() > after_mute_tone; }, std::chrono::seconds(30)));
  const size_t before_unmute = speakers.length();
  click_menu_item(2);
  EXPECT_TRUE(wait_until([] { return !source_muted("mic_feed"); }));
  EXPECT_TRUE(wait_until([&] { return speakers.sound_after(before_unmute).has_value(); }, std::chrono::seconds(30)));

  ASSERT_TRUE(wait_until([&] { return window_viewable("Tavu"); }));
  run_command({"wmctrl", "-c", "Tavu"});
  EXPECT_TRUE(wait_until([&] { return !window_viewable("Tavu"); }));
  EXPECT_FALSE(windows_named("Tavu").empty());
  click_menu_item(1);
  EXPECT_TRUE(wait_until([&] { return window_viewable("Tavu"); }));

  click_menu_item(3);
  EXPECT_EQ(program_->wait_for_exit(), 0);
}

// A mute made elsewhere turns the tray icon and reaches a connected Stream Deck client as one
// status frame, without a feedback sound; the program's own toggle after it is one frame too.
TEST_F(Startup, AMuteMadeElsewhereIsShownAsTheProgramsOwnWithoutASound) {
  const std::string muted_frame = R"({"type":"status","muted":true})";
  const std::string unmuted_frame = R"({"type":"status","muted":false})";
  start_and_wait_for_tray();
  SpeakerRecording speakers(env_.dir() / "speakers");
  ASSERT_TRUE(wait_until([&] { return speakers.length() > 0; }));
  RawWebSocket client(18080);
  ASSERT_TRUE(client.upgrade());
  ASSERT_EQ(client.next_text(), unmuted_frame);
  const std::string unmuted_icon = tray_icon_pixels();

  const size_t before = speakers.length();
  pactl({"set-source-mute", "mic_feed", "1"});
  EXPECT_EQ(client.next_text(), muted_frame) << program_->standard_error();
  EXPECT_TRUE(wait_until([&] { return tray_icon_pixels() != unmuted_icon; }));
  // A second of recording after the change holds no tone.
  ASSERT_TRUE(wait_until([&] { return speakers.length() > before + SpeakerRecording::kSamplesPerSecond; }));
  EXPECT_EQ(speakers.sound_after(before), std::nullopt);

  click_menu_item(2);
  EXPECT_EQ(client.next_text(), unmuted_frame);
  EXPECT_TRUE(wait_until([&] { return tray_icon_pixels() == unmuted_icon; }));
  // The frame after the toggle's own is the next change's.
  pactl({"set-source-mute", "mic_feed", "1"});
  EXPECT_EQ(client.next_text(), muted_frame);
}

TEST_F(Startup, NoAudioOutputDeviceStopsWithExitCode101) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::map<std::string, std::string> env;
    const char* error;
  };
  const Case cases[] = {
      {"no sound server", [] {}, {{"PULSE_SERVER", "unix:/nonexistent/native"}}, "Connection refused (0x00000006)"},
      // Without its null sinks the server has no output device left (the microphones that
      // listen to them go with them).
      {"a server without a sink",
       [] {
         pactl({"unload-module", "module-null-sink"});
       },
       {},
       "No such entity (0x00000005)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    start(c.env);
    EXPECT_EQ(program_->wait_for_exit(std::chrono::seconds(30)), 101);
    EXPECT_NE(program_->standard_error().find(std::string("Failed to get default audio output device: ") + c.error),
              std::string::npos)
        << program_->standard_error();
  }
}

// A second start while the first runs with its main window hidden: it shows that window and
// exits, and has opened nothing of its own.
TEST_F(Startup, ASecondStartShowsTheRunningCopyAndExits) {
  write_settings(R"({"hotkey": "Ctrl+Alt+M"})");
  start_and_wait_for_tray();
  ASSERT_TRUE(program_->wait_for_output("Stream Deck WebSocket server listening on: 127.0.0.1:18080"));
  ASSERT_TRUE(wait_until([&] { return window_viewable("Tavu"); }));
  run_command({"wmctrl", "-c", "Tavu"});
  ASSERT_TRUE(wait_until([&] { return !window_viewable("Tavu"); }));

  ChildProcess second({TAVU_BINARY}, env_.dir() / "second");
  EXPECT_EQ(second.wait_for_exit(std::chrono::seconds(30)), 0) << second.standard_error();
  EXPECT_TRUE(wait_until([&] { return window_viewable("Tavu"); })) << "the first copy did not show its window";
  EXPECT_EQ(watcher_.registered_items().size(), 1u);
  EXPECT_EQ(second.standard_output(), "");
  EXPECT_EQ(second.standard_error(), "");
  const std::string listeners = run_command({"ss", "-Hltn", "sport = :18080"}).output;
  EXPECT_EQ(std::count(listeners.begin(), listeners.end(), '\n'), 1) << listeners;
  // The first copy still holds the hotkey alone: one press, one change.
  run_command({"xdotool", "key", "ctrl+alt+m"});
  EXPECT_TRUE(wait_until([] { return source_muted("mic_feed"); })) << program_->standard_error();
  EXPECT_FALSE(program_->wait_for_exit(std::chrono::milliseconds(200)).has_value());
}

// Weston places X11 windows itself (it takes no position from a client's configure request), so
// only the mapping is checked here; the saved position is checked under openbox above.
TEST_F(Startup, OnWaylandWithXWaylandBothWindowsMapOnXWayland) {
  WestonSession weston(env_.dir() / "weston");
  const auto display = weston.x_display();
  ASSERT_TRUE(display) << "weston did not start XWayland";
  write_settings(R"({"overlay_enabled": true, "overlay_position_x": 300, "overlay_position_y": 200})");
  start_and_wait_for_tray(
      {{"WAYLAND_DISPLAY", WestonSession::kSocket}, {"DISPLAY", *display}, {"XDG_SESSION_TYPE", "wayland"}});
  EXPECT_TRUE(wait_until([&] { return window_viewable("Tavu"); }, std::chrono::seconds(60)))
      << program_->standard_error();
  EXPECT_TRUE(wait_until([&] { return window_viewable("Overlay"); }, std::chrono::seconds(60)));
}

// A Wayland session with the desktop portal: Debian's frontend over the test's backend.
class PortalStartup : public Startup {
 protected:
  void start_on_wayland() { start_and_wait_for_tray({{"XDG_SESSION_TYPE", "wayland"}}); }
  bool bound(const std::string& trigger) {
    return wait_until([&] {
      auto binds = portal_.binds();
      return !binds.empty() && binds.back().preferred_trigger == trigger;
    });
  }

  PortalStandIn portal_{env_.dir() / "portal"};
};

TEST_F(PortalStartup, TheSavedHotkeyIsBoundAtStartAndItsActivationTogglesTheMicrophone) {
  ASSERT_TRUE(portal_.start_frontend());
  write_settings(R"({"hotkey": "Ctrl+Shift+M"})");
  start_on_wayland();
  ASSERT_TRUE(bound("CTRL+SHIFT+m")) << program_->standard_error();
  portal_.activate("Ctrl+Shift+M");
  portal_.deactivate("Ctrl+Shift+M");
  EXPECT_TRUE(wait_until([] { return source_muted("mic_feed"); })) << program_->standard_error();
  portal_.activate("Ctrl+Shift+M");
  portal_.deactivate("Ctrl+Shift+M");
  EXPECT_TRUE(wait_until([] { return !source_muted("mic_feed"); }));
  EXPECT_EQ(program_->standard_output().find("The desktop bound"), std::string::npos) << program_->standard_output();
}

TEST_F(PortalStartup, PushToTalkUnmutesFromActivatedToDeactivated) {
  ASSERT_TRUE(portal_.start_frontend());
  write_settings(R"({"hotkey": "Super+Alt+T", "ptt_enabled": true})");
  pactl({"set-source-mute", "mic_feed", "1"});
  start_on_wayland();
  ASSERT_TRUE(bound("ALT+LOGO+t")) << program_->standard_error();
  portal_.activate("Alt+Super+T");
  EXPECT_TRUE(wait_until([] { return !source_muted("mic_feed"); })) << program_->standard_error();
  portal_.deactivate("Alt+Super+T");
  EXPECT_TRUE(wait_until([] { return source_muted("mic_feed"); }));
}

TEST_F(PortalStartup, AnotherTriggerBoundByTheDesktopIsNamedOnceOnStandardOutput) {
  ASSERT_TRUE(portal_.start_frontend());
  portal_.answer_with_trigger("Ctrl+Alt+J");
  write_settings(R"({"hotkey": "Ctrl+Shift+M"})");
  start_on_wayland();
  const std::string line = "The desktop bound the global shortcut Ctrl+Shift+M to Ctrl+Alt+J\n";
  ASSERT_TRUE(program_->wait_for_output(line)) << program_->standard_output();
  // The saved hotkey stays what the user recorded.
  EXPECT_EQ(read_file(config_file()).find("Ctrl+Alt+J"), std::string::npos);
  const std::string out = program_->standard_output();
  EXPECT_EQ(out.find(line), out.rfind(line)) << out;
}

}  // namespace
}  // namespace tavu::testing

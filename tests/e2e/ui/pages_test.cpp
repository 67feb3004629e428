// The program's pages driven through WebDriver in a fresh private desktop, with every effect
// checked from outside: the real microphone and playback streams (pactl), the settings file, the
// overlay window's page. Screenshots of each view go to TAVU_SCREENSHOT_DIR.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "e2e/support/webdriver.h"
#include "e2e/support/window_image.h"
#include "support/process.h"
#include "support/test_environment.h"
#include "support/test_home.h"

namespace tavu::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kMuteButton = R"([aria-label="Mute Microphone"])";
constexpr const char* kUnmuteButton = R"([aria-label="Unmute Microphone"])";
// Settings reads its values one after another when it opens, the custom status last: prepared
// files carry one so that tests act once the view shows what is stored. Its own device list
// shows after a hold, moving the rows below it, so tests also wait for the microphone choice.
constexpr const char* kLastRead = R"("discord_rpc_enabled": true, "discord_custom_status": "Heads down")";

class Pages : public ::testing::Test {
 protected:
  fs::path config_file() const { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "com.dovane.tavu" / "config.json"; }
  json saved_settings() const { return json::parse(read_file(config_file()), nullptr, false); }

  // Starts the program and opens "main" once Home shows.
  void start() {
    driver_.reset();
    program_.reset();
    const int inspector = free_loopback_port();
    const auto logs = env_.dir() / ("run" + std::to_string(++runs_));
    program_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{TAVU_AUTOMATION_BINARY}, logs,
        std::map<std::string, std::string>{{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)}});
    driver_ = std::make_unique<WebDriver>(inspector, logs);
    ASSERT_TRUE(wait_until([&] { return driver_->switch_to_window("main"); })) << program_->standard_error();
    show_home();
  }

  void show_home() { driver_->wait_for(R"([aria-label$="Microphone"].mic-toggle)", std::chrono::seconds(30)); }
  void open(const std::string& view) {
    driver_->click(driver_->wait_for(R"(.sidebar [aria-label=")" + view + R"("])"));
  }
  void open_settings() {
    open("Settings");
    settings_shown();
  }
  // Waits until Settings shows what is stored and its rows have stopped moving.
  void settings_shown() {
    ASSERT_TRUE(wait_until([&] {
      return driver_->execute(R"(const field = document.querySelector('input[aria-label="Custom Status"]');
                                 return field !== null && field.value === "Heads down")") == true;
    }));
    driver_->wait_for(R"(button[aria-label="Microphone"])");
    settle();
  }
  // Opens the list of the choice with this label and picks an option. A click right after another
  // one may reach the page before the list has opened, so the opening is checked and retried.
  void choose(const std::string& label, const std::string& option) {
    const std::string trigger = R"(button[aria-haspopup="listbox"][aria-label=")" + label + R"("])";
    auto is_open = [&] { return driver_->attribute(driver_->find(trigger), "aria-expanded") == "true"; };
    ASSERT_TRUE(wait_until([&] {
      if (!is_open()) driver_->click(driver_->find(trigger));
      return wait_until(is_open, std::chrono::seconds(2));
    }));
    driver_->click(driver_->find("//li[@role='option'][normalize-space()='" + option + "']"));
  }
  // Waits until the settings file holds every one of `expected`'s fields with its value.
  void expect_saved(const json& expected) {
    EXPECT_TRUE(wait_until([&] {
      auto saved = saved_settings();
      if (!saved.is_object()) return false;
      for (const auto& [key, value] : expected.items())
        if (saved.value(key, json()) != value) return false;
      return true;
    })) << read_file(config_file());
  }
  // Waits until no transition or other finite animation runs on the page.
  void settle() {
    EXPECT_TRUE(wait_until([&] {
      return driver_->execute(R"(return document.getAnimations().every(
          (a) => a.playState !== "running" || a.effect.getComputedTiming().endTime === Infinity))") == true;
    }));
  }
  void prepare_settings(const std::string& fields) {
    write_file(config_file(), "{" + fields + (fields.empty() ? "" : ", ") + kLastRead + "}");
  }
  std::string switch_state(const std::string& label) {
    return driver_->attribute(driver_->wait_for(R"([role="switch"][aria-label=")" + label + R"("])"), "aria-checked");
  }
  json invoke(const std::string& cmd, const json& args = json::object()) { return driver_->invoke(cmd, args); }
  std::string field_value(const std::string& label) {
    return driver_
        ->execute("return document.querySelector(arguments[0]).value",
                  json::array({R"(input[aria-label=")" + label + R"("])"}))
        .get<std::string>();
  }
  void overlay_page() { ASSERT_TRUE(driver_->switch_to_window("overlay")); }
  void main_page() { ASSERT_TRUE(driver_->switch_to_window("main")); }

  bool shows(const std::string& selector) { return driver_->exists(selector); }
  bool eventually_shows(const std::string& selector) {
    return wait_until([&] { return shows(selector); });
  }

  // Images change after their element does: wait until they are decoded and two frames drawn.
  void screenshot(const std::string& name, const std::string& window_title = "Tavu") {
    driver_->execute_async(R"(const done = arguments[0];
        Promise.all([...document.images].map((image) => image.decode().catch(() => {})))
            .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true)))))");
    save_png(read_window_image(window_title), fs::path(TAVU_SCREENSHOT_DIR) / (name + ".png"));
  }

  TestEnvironment env_;
  std::unique_ptr<ChildProcess> program_;
  std::unique_ptr<WebDriver> driver_;
  int runs_ = 0;
};

TEST_F(Pages, BothWindowsCarryTheirPagesAndReachTheProgram) {
  start();
  EXPECT_EQ(driver_->execute("return location.href"), "tavu://localhost/index.html");
  overlay_page();
  auto version = driver_->execute_async(
      "const done = arguments[0]; window.__TAVU_INTERNALS__.invoke('plugin:app|version').then(done, done);");
  EXPECT_EQ(version, "0.1.0");
}

TEST_F(Pages, HomeToggleMutesTheMicrophoneAndThePillFollows) {
  start();
  ASSERT_FALSE(source_muted("mic_feed"));
  EXPECT_EQ(driver_->text(driver_->find(".device-name")), "Feed Microphone");

  driver_->click(driver_->find(kMuteButton));
  EXPECT_TRUE(wait_until([] { return source_muted("mic_feed"); }));
  EXPECT_TRUE(eventually_shows(".device-dot.muted"));
  EXPECT_TRUE(shows(kUnmuteButton));

  driver_->click(driver_->find(kUnmuteButton));
  EXPECT_TRUE(wait_until([] { return !source_muted("mic_feed"); }));
  EXPECT_TRUE(eventually_shows(".device-dot.unmuted"));
}

TEST_F(Pages, AHotkeyChangeShowsOnHome) {
  write_file(config_file(), R"({"hotkey": "Ctrl+Alt+M"})");
  start();
  ASSERT_TRUE(shows(kMuteButton));

  run_command({"xdotool", "key", "ctrl+alt+m"});
  EXPECT_TRUE(eventually_shows(kUnmuteButton));
  EXPECT_TRUE(source_muted("mic_feed"));
  run_command({"xdotool", "key", "ctrl+alt+m"});
  EXPECT_TRUE(eventually_shows(kMuteButton));
}

// A sink input's line in `pactl list sink-inputs` for the client "pacat", from "Sink Input #" on.
std::string pacat_sink_input() {
  auto listing = pactl({"list", "sink-inputs"});
  auto at = listing.find("application.name = \"pacat\"");
  if (at == std::string::npos) return "";
  auto start = listing.rfind("Sink Input #", at);
  return listing.substr(start, at - start);
}

TEST_F(Pages, TheMixerListsAPlaybackAndChangesIt) {
  ChildProcess playback({"pacat", "--playback", "--device=speakers", "/dev/zero"}, env_.dir() / "pacat");
  ASSERT_TRUE(wait_until([] { return !pacat_sink_input().empty(); }));
  start();
  open("Volume Mixer");
  driver_->wait_for(R"([aria-label="Mute pacat"])");
  screenshot("mixer");

  driver_->set_input_value(R"(input[aria-label="pacat volume"])", "0.5");
  EXPECT_TRUE(wait_until([] { return pacat_sink_input().find("/  50% /") != std::string::npos; }))
      << pacat_sink_input();
  driver_->click(driver_->find(R"([aria-label="Mute pacat"])"));
  EXPECT_TRUE(wait_until([] { return pacat_sink_input().find("Mute: yes") != std::string::npos; }))
      << pacat_sink_input();
  EXPECT_TRUE(eventually_shows(R"([aria-label="Unmute pacat"])"));
}

TEST_F(Pages, SettingsLandInTheFileAndSurviveARestart) {
  prepare_settings("");
  start();
  open_settings();
  driver_->click(driver_->wait_for(R"css(button[aria-label="Auto-Mute (Voice Gate)"])css"));
  auto hotkey = driver_->find(R"(input[aria-label="Global Hotkey"])");
  driver_->click(hotkey);
  driver_->send_keys(hotkey, std::string("\uE009\uE00A") + "m");                   // Control, Alt, m
  driver_->click(driver_->find(R"([aria-label="Push-to-Talk"][role="button"])"));  // leaving the field saves it
  expect_saved({{"auto_mute_enabled", true}, {"ptt_enabled", true}, {"hotkey", "Ctrl+Alt+M"}});

  start();
  open_settings();
  EXPECT_EQ(switch_state("Auto-Mute (Voice Gate)"), "true");
  EXPECT_TRUE(wait_until([&] { return switch_state("Push-to-Talk") == "true"; }));
  EXPECT_EQ(driver_->execute(R"(return document.querySelector('input[aria-label="Global Hotkey"]').value)"),
            "Ctrl+Alt+M");
}

TEST_F(Pages, LeavingTheHotkeyFieldAtOnceKeepsTheSavedHotkey) {
  prepare_settings(R"("hotkey": "Ctrl+Shift+K")");
  start();
  // Opens Settings and leaves the hotkey field as soon as it is drawn, before its reads answer.
  driver_->execute_async(R"(const done = arguments[0];
      document.querySelector('.sidebar [aria-label="Settings"]').click();
      setTimeout(() => {
        const field = document.querySelector('input[aria-label="Global Hotkey"]');
        field.focus();
        field.blur();
        done(field.value);
      });)");
  settings_shown();
  driver_->click(driver_->find(R"([aria-label="Push-to-Talk"][role="button"])"));
  // Commands are handled in the order they are sent: a save of the hotkey on leaving the field
  // would be in the file before push-to-talk is.
  expect_saved({{"ptt_enabled", true}, {"hotkey", "Ctrl+Shift+K"}});
  EXPECT_TRUE(wait_until([&] {
    return driver_->execute(R"(return document.querySelector('input[aria-label="Global Hotkey"]').value)") ==
           "Ctrl+Shift+K";
  }));
}

// WebKitGTK reports no modifier with a key pressed while Super is held: the field follows the
// Super key's own presses, and the program grabs the key with Super only.
TEST_F(Pages, ASuperHotkeyIsRecordedWithSuperAndAPlainKeyStillTypes) {
  prepare_settings("");
  start();
  open_settings();
  // Keys go to the window with the keyboard focus.
  xdotool({"search", "--onlyvisible", "--name", "^Tavu$", "windowactivate", "--sync"});
  driver_->click(driver_->find(R"(input[aria-label="Global Hotkey"])"));
  xdotool({"key", "super+m"});
  EXPECT_TRUE(wait_until([&] { return field_value("Global Hotkey") == "Super+M"; })) << field_value("Global Hotkey");
  driver_->execute("document.activeElement.blur()");
  expect_saved({{"hotkey", "Super+M"}});

  // A plain "m" reaches the field it is typed in and leaves the microphone alone.
  driver_->click(driver_->find(R"(input[aria-label="Custom Status"])"));
  driver_->execute(R"(document.querySelector('input[aria-label="Custom Status"]').select())");
  xdotool({"type", "m"});
  EXPECT_TRUE(wait_until([&] { return field_value("Custom Status") == "m"; })) << field_value("Custom Status");
  EXPECT_FALSE(source_muted("mic_feed"));
  xdotool({"key", "super+m"});
  EXPECT_TRUE(wait_until([] { return source_muted("mic_feed"); }));
  EXPECT_EQ(field_value("Custom Status"), "m");
}

TEST_F(Pages, InputVolumeShowsTheDefaultDevicesVolume) {
  pactl({"set-source-volume", "mic_feed", "40%"});
  prepare_settings("");
  start();
  open_settings();
  EXPECT_TRUE(wait_until([&] { return field_value("Input Volume") == "0.4"; })) << field_value("Input Volume");
  EXPECT_TRUE(eventually_shows("//*[normalize-space()='40%']"));
}

// The voice gate of a two-channel microphone waits the whole delay shown, not half of it.
TEST_F(Pages, AutoMuteOfAStereoMicrophoneWaitsTheWholeDelay) {
  pactl({"load-module", "module-null-source", "source_name=mic_stereo", "channels=2", "rate=48000",
         "description=Stereo_Microphone"});
  pactl({"set-default-source", "mic_stereo"});
  constexpr auto kDelay = std::chrono::seconds(6);
  prepare_settings(R"("selected_device_id": "mic_stereo", "auto_mute_delay": 6000)");
  start();
  ASSERT_FALSE(source_muted("mic_stereo"));
  const auto enabled = std::chrono::steady_clock::now();
  ASSERT_EQ(invoke("set_auto_mute_enabled", {{"enabled", true}}), json({{"ok", nullptr}}));
  ASSERT_TRUE(wait_until([] { return source_muted("mic_stereo"); }, std::chrono::seconds(60)));
  EXPECT_GE(std::chrono::steady_clock::now() - enabled, kDelay);
}

// The ring's drawing, read from its canvas: how many drawn pixels lie on its base circle and how
// many away from it.
struct RingPixels {
  int on_circle = 0;
  int off_circle = 0;
};

RingPixels ring_pixels(WebDriver& driver) {
  const json counted = driver.execute(R"(const canvas = document.querySelector("canvas.waveform-ring");
      if (!canvas) return [0, 0];
      const {width, height} = canvas;
      const data = canvas.getContext("2d").getImageData(0, 0, width, height).data;
      let on = 0, off = 0;
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          if (data[(y * width + x) * 4 + 3] === 0) continue;
          if (Math.abs(Math.hypot(x - width / 2, y - height / 2) - 118) <= 3) on++; else off++;
        }
      }
      return [on, off];)");
  return {counted[0].get<int>(), counted[1].get<int>()};
}

// Sound comes into the default microphone; Home draws the controlled one's.
TEST_F(Pages, HomesRingDrawsTheControlledMicrophone) {
  ChildProcess noise({"pacat", "--playback", "--device=feed", "--raw", "/dev/urandom"}, env_.dir() / "noise");
  prepare_settings(R"("selected_device_id": "mic_silent")");
  start();
  RingPixels ring;
  ASSERT_TRUE(wait_until([&] {
    ring = ring_pixels(*driver_);
    return ring.on_circle > 300;
  })) << ring.on_circle;
  EXPECT_FALSE(wait_until(
      [&] {
        ring = ring_pixels(*driver_);
        return ring.off_circle > 0;
      },
      std::chrono::seconds(3)))
      << "the silent microphone's ring moves: " << ring.off_circle;

  ASSERT_EQ(invoke("set_selected_device", {{"deviceId", nullptr}}), json({{"ok", nullptr}}));
  EXPECT_TRUE(wait_until([&] { return ring_pixels(*driver_).off_circle > 300; }))
      << "the ring does not follow the sound";
}

// The boxes of Home's parts, top to bottom, and the highest point the ring's line reaches.
struct HomeLayout {
  json boxes;  // name, top and bottom of each part shown
  double ring_line_top = 0;
  double window_height = 0;
};

HomeLayout home_layout(WebDriver& driver) {
  const json measured = driver.execute(R"(const box = (selector) => {
        const element = document.querySelector(selector);
        if (!element) return null;
        const r = element.getBoundingClientRect();
        return {name: selector, top: r.top, bottom: r.bottom};
      };
      const canvas = document.querySelector("canvas.waveform-ring");
      const ring = canvas.getBoundingClientRect();
      const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
      let lineTop = ring.bottom;
      for (let y = 0; y < canvas.height && lineTop === ring.bottom; y++)
        for (let x = 0; x < canvas.width; x++)
          if (data[(y * canvas.width + x) * 4 + 3] > 0) { lineTop = ring.top + y * ring.height / canvas.height; break; }
      const parts = [".home-heading", "canvas.waveform-ring", ".device-pill", ".home-tip", ".status-row", ".home-version"];
      return {boxes: parts.map(box).filter((b) => b !== null), lineTop, height: innerHeight};)");
  return {measured["boxes"], measured["lineTop"].get<double>(), measured["height"].get<double>()};
}

// Each part of Home lies below the one before and inside the window, with the tip shown or not
// and with loud sound swinging the ring.
TEST_F(Pages, HomesPartsDoNotOverlapInAnyState) {
  ChildProcess noise({"pacat", "--playback", "--device=feed", "--raw", "/dev/urandom"}, env_.dir() / "noise");
  prepare_settings("");
  start();
  for (const bool tip : {true, false}) {
    SCOPED_TRACE(tip ? "tip shown" : "tip hidden");
    if (!tip) {
      ASSERT_EQ(invoke("set_hotkey", {{"shortcutStr", "Ctrl+Alt+K"}}), json({{"ok", nullptr}}));
    }
    ASSERT_TRUE(
        wait_until([&] { return driver_->execute("return document.querySelector('.home-tip') !== null") == tip; }));
    settle();
    // Loud: the line swings out nearly to the edge of the ring's box.
    HomeLayout layout;
    ASSERT_TRUE(wait_until([&] {
      layout = home_layout(*driver_);
      return layout.ring_line_top < layout.boxes[1]["top"].get<double>() + 15;
    })) << layout.boxes.dump();
    const json& boxes = layout.boxes;
    ASSERT_EQ(boxes.size(), tip ? 6u : 5u) << boxes.dump();
    for (size_t i = 1; i < boxes.size(); ++i) {
      EXPECT_LE(boxes[i - 1]["bottom"].get<double>(), boxes[i]["top"].get<double>())
          << boxes[i - 1]["name"] << " overlaps " << boxes[i]["name"] << ": " << boxes.dump();
    }
    EXPECT_LE(boxes[0]["bottom"].get<double>(), layout.ring_line_top) << "the ring's line crosses the heading";
    EXPECT_LE(boxes.back()["bottom"].get<double>(), layout.window_height) << boxes.dump();
    screenshot(tip ? "home-tip" : "home-no-tip");
  }
}

// What the overlay page shows: its opacity and the icon's inline style.
json overlay_look(WebDriver& driver) {
  return driver.execute(R"(const image = document.querySelector(".overlay-handle img");
      return {opacity: getComputedStyle(document.querySelector(".overlay-root")).opacity,
              width: image.style.width, radius: image.style.borderRadius, border: image.style.border,
              filter: image.style.filter, alt: image.alt};)");
}

TEST_F(Pages, TheOverlayFollowsEveryChangeAtOnce) {
  prepare_settings(R"("overlay_enabled": true)");
  start();
  open_settings();
  driver_->set_input_value(R"(input[aria-label="Opacity"])", "50");
  driver_->set_input_value(R"(input[aria-label="Icon Size"])", "60");
  driver_->click(driver_->find("//button[normalize-space()='Square']"));
  choose("Visualizer Style", "Border Only");
  driver_->set_input_value(R"(input[aria-label="Border/Glow Color"])", "#ff0000");
  expect_saved({{"overlay_opacity", 0.5},
                {"overlay_icon_size", 60.0},
                {"overlay_shape", "square"},
                {"overlay_visualizer_type", "border"},
                {"overlay_border_color", "#ff0000"}});

  overlay_page();
  json look;
  EXPECT_TRUE(wait_until([&] {
    look = overlay_look(*driver_);
    return look["opacity"] == "0.5" && look["width"] == "60px" && look["radius"] == "12px" &&
           look["border"] == "2px solid rgb(255, 0, 0)";
  })) << look.dump();
}

// The red of the muted icon's slash, as the screen shows it.
int red_pixels(const ScreenImage& image) {
  int count = 0;
  for (std::size_t i = 0; i + 2 < image.rgb.size(); i += 3)
    if (image.rgb[i] > 180 && image.rgb[i + 1] < 100 && image.rgb[i + 2] < 100) ++count;
  return count;
}

TEST_F(Pages, TheOverlayShowsOnlyTheCurrentIcon) {
  prepare_settings(R"("overlay_enabled": true)");
  pactl({"set-source-mute", "mic_feed", "1"});
  start();
  overlay_page();
  ASSERT_TRUE(eventually_shows(R"(img[alt="Muted"])"));
  EXPECT_TRUE(wait_until([] { return red_pixels(read_window_image("Overlay")) > 0; }));

  pactl({"set-source-mute", "mic_feed", "0"});
  ASSERT_TRUE(eventually_shows(R"(img[alt="Unmuted"])"));
  EXPECT_TRUE(wait_until([] { return red_pixels(read_window_image("Overlay")) == 0; }))
      << "the muted icon is still drawn under the unmuted one";
}

TEST_F(Pages, TheSplashShowsWhileLoadingAndTheErrorViewWhileLoadsFail) {
  start();
  driver_->refresh();
  EXPECT_TRUE(eventually_shows(".splash"));
  show_home();
  EXPECT_FALSE(shows(".splash"));

  // Without a microphone the default device cannot be read.
  pactl({"unload-module", "module-remap-source"});
  pactl({"unload-module", "module-null-source"});
  EXPECT_TRUE(eventually_shows(".error-view"));
  screenshot("error");
  pactl({"load-module", "module-null-source", "source_name=mic_silent"});
  pactl({"set-default-source", "mic_silent"});
  EXPECT_TRUE(eventually_shows(".mic-toggle"));
  EXPECT_FALSE(shows(".error-view"));
}

TEST_F(Pages, ScreenshotsOfEveryView) {
  prepare_settings(R"("overlay_enabled": true)");
  start();
  EXPECT_EQ(driver_->execute("return [window.innerWidth, window.innerHeight]"), json::array({800, 600}));
  screenshot("home");
  open_settings();
  screenshot("settings");
  for (const char* visualizer : {"Glow (Default)", "Pulse", "Border Only", "None"}) {
    main_page();
    choose("Visualizer Style", visualizer);
    settle();
    for (bool muted : {false, true}) {
      pactl({"set-source-mute", "mic_feed", muted ? "1" : "0"});
      overlay_page();
      ASSERT_TRUE(eventually_shows(muted ? R"(img[alt="Muted"])" : R"(img[alt="Unmuted"])"));
      // Only the muted icon carries the red slash.
      EXPECT_TRUE(wait_until([&] { return (red_pixels(read_window_image("Overlay")) > 0) == muted; }))
          << visualizer << (muted ? ": no red slash on the muted icon" : ": a red slash on the unmuted icon");
      std::string name = std::string("overlay-") + visualizer + (muted ? "-muted" : "-unmuted");
      std::erase_if(name, [](char c) { return c == '(' || c == ')'; });
      std::replace(name.begin(), name.end(), ' ', '-');
      screenshot(name, "Overlay");
    }
  }
}

}  // namespace
}  // namespace tavu::testing

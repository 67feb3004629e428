// The web-view framework seen from outside, with the real program in a fresh private desktop:
// which frames of a page reach the program, microphone capture for Home's waveform, the windows
// staying on the program's page, and a restart that comes back like a first start.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "e2e/support/webdriver.h"
#include "e2e/support/window_image.h"
#include "framework/services/process.h"
#include "support/process.h"
#include "support/test_environment.h"
#include "support/test_home.h"
#include "support/watcher_stand_in.h"
#include "support/ws_peer/ws_peer.h"

namespace tavu::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kAppPage = "tavu://localhost/index.html";
constexpr const char* kListening = "Stream Deck WebSocket server listening on: 127.0.0.1:18080";

// A page served over plain HTTP on loopback: the "remote" site of these tests. Every request gets
// the same page.
class RemoteSite {
 public:
  explicit RemoteSite(std::string page) : page_(std::move(page)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("the remote site cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~RemoteSite() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::string url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int requests() const { return requests_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (poll(&ready, 1, 50) <= 0) continue;
      const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      ssize_t n;
      while (request.find("\r\n\r\n") == std::string::npos && (n = recv(client, buffer, sizeof buffer, 0)) > 0)
        request.append(buffer, static_cast<size_t>(n));
      ++requests_;
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                std::to_string(page_.size()) + "\r\n\r\n" + page_;
      (void)send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

  std::string page_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::thread thread_;
};

// A frame's page that calls the program straight through the message handler, as any frame can,
// and posts the answers to its parent.
const std::string kCallingFrame = R"html(<!doctype html><script>
const tavu = window.webkit.messageHandlers.tavu;
const call = (cmd, args) => tavu.postMessage({cmd, args}).then(String, (e) => "threw " + e);
Promise.all([call("set_mute_all_enabled", {enabled: true}), call("plugin:app|version", {})])
    .then((answers) => parent.postMessage(JSON.stringify(answers), "*"));
</script>)html";

// A frame's page that asks for the microphone and posts what came of it to its parent.
const std::string kCapturingFrame = R"html(<!doctype html><script>
const answer = (text) => parent.postMessage(text, "*");
if (!navigator.mediaDevices) answer("no media devices");
else navigator.mediaDevices.getUserMedia({audio: true}).then(() => answer("granted"), (e) => answer(e.name));
</script>)html";

// Adds a frame of one kind holding `html` (or loading `url`) to the page and passes the first
// message it posts to the callback; the frame is removed again.
constexpr const char* kFrameScript = R"js(
const [kind, html, url, done] = arguments;
const frame = document.createElement("iframe");
window.addEventListener("message", function answered(event) {
  if (event.source !== frame.contentWindow) return;
  window.removeEventListener("message", answered);
  frame.remove();
  done(event.data);
});
if (kind === "data") frame.src = "data:text/html," + encodeURIComponent(html);
if (kind === "blob") frame.src = URL.createObjectURL(new Blob([html], {type: "text/html"}));
if (kind === "sandboxed srcdoc") { frame.sandbox = "allow-scripts"; frame.srcdoc = html; }
if (kind === "remote") frame.src = url;
document.body.appendChild(frame);
if (kind === "about:blank") { frame.contentDocument.write(html); frame.contentDocument.close(); }
)js";

const std::vector<std::string> kFrameKinds = {"data", "blob", "sandboxed srcdoc", "about:blank", "remote"};

class WebViews : public ::testing::Test {
 protected:
  fs::path config_file() const { return fs::path(std::getenv("XDG_CONFIG_HOME")) / "com.dovane.tavu" / "config.json"; }
  json saved_settings() const { return json::parse(read_file(config_file()), nullptr, false); }

  // Starts the program, with its tray registered, and opens "main" once Home shows.
  void start() {
    const int inspector = free_loopback_port();
    program_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{TAVU_AUTOMATION_BINARY}, env_.dir() / "logs",
        std::map<std::string, std::string>{{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector)}});
    driver_ = std::make_unique<WebDriver>(inspector, env_.dir() / "logs");
    ASSERT_TRUE(wait_until([&] { return driver_->switch_to_window("main"); })) << program_->standard_error();
    driver_->wait_for(R"([aria-label$="Microphone"].mic-toggle)", std::chrono::seconds(30));
    ASSERT_TRUE(wait_until([&] { return !watcher_.registered_items().empty(); }, std::chrono::seconds(60)));
  }

  std::string in_frame(const std::string& kind, const std::string& html, const std::string& url = "") {
    return driver_->execute_async(kFrameScript, json::array({kind, html, url})).get<std::string>();
  }
  json invoke(const std::string& cmd, const json& args = json::object()) { return driver_->invoke(cmd, args); }
  std::string location() { return driver_->execute("return location.href").get<std::string>(); }
  // True once "main" shows the program's page again; while it loads the driver may fail.
  bool main_page_shown() {
    try {
      return driver_->switch_to_window("main") && location() == kAppPage;
    } catch (const WebDriverError&) {
      return false;
    }
  }
  // True when the page leaves the program's origin (or its bridge goes) within a few seconds.
  bool page_leaves() {
    return wait_until(
        [&] {
          return location() != kAppPage || driver_->execute("return typeof window.__TAVU_INTERNALS__") != "object";
        },
        std::chrono::seconds(3));
  }

  TestEnvironment env_;
  WatcherStandIn watcher_;
  std::unique_ptr<ChildProcess> program_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(WebViews, ForeignFramesReachNothingWhileThePageItselfCalls) {
  RemoteSite calling_site(kCallingFrame);
  RemoteSite capturing_site(kCapturingFrame);
  start();
  const json refused = json::array({R"([false,"Command set_mute_all_enabled not allowed by ACL"])",
                                    R"([false,"Command plugin:app|version not allowed by ACL"])"});
  for (const auto& kind : kFrameKinds) {
    EXPECT_EQ(json::parse(in_frame(kind, kCallingFrame, calling_site.url())), refused) << kind;
  }
  // Frames of other origins may not listen either, even where page automation grants the
  // microphone to every frame its permission policy lets ask.
  for (const char* kind : {"data", "sandboxed srcdoc", "remote"}) {
    EXPECT_NE(in_frame(kind, kCapturingFrame, capturing_site.url()), "granted") << kind;
  }
  const json before = saved_settings();
  EXPECT_FALSE(before.is_object() && before.value("mute_all_enabled", false)) << before.dump();

  EXPECT_EQ(invoke("set_mute_all_enabled", {{"enabled", true}}), json({{"ok", nullptr}}));
  EXPECT_EQ(invoke("plugin:app|version"), json({{"ok", "0.1.0"}}));
  EXPECT_EQ(saved_settings().value("mute_all_enabled", false), true);
}

// Where the screen shows the waveform's colour (#4ade80) in the window with this title; none while
// the window is not shown.
std::set<std::pair<int, int>> waveform_pixels(const std::string& title) {
  std::set<std::pair<int, int>> found;
  ScreenImage image;
  try {
    image = read_window_image(title);
  } catch (const std::exception&) {
    return found;
  }
  const auto near = [](int value, int wanted) { return std::abs(value - wanted) <= 12; };
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const uint8_t* pixel = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
      if (near(pixel[0], 0x4a) && near(pixel[1], 0xde) && near(pixel[2], 0x80)) found.insert({x, y});
    }
  }
  return found;
}

// The program as users start it (no page automation), judged by what its window shows.
TEST_F(WebViews, TheWaveformDrawsWhileTheMicrophoneHearsSound) {
  ChildProcess noise({"pacat", "--playback", "--device=feed", "--raw", "/dev/urandom"}, env_.dir() / "noise");
  program_ = std::make_unique<ChildProcess>(std::vector<std::string>{TAVU_BINARY}, env_.dir() / "logs");
  std::set<std::pair<int, int>> first;
  EXPECT_TRUE(wait_until(
      [&] {
        first = waveform_pixels("Tavu");
        return first.size() > 200;
      },
      std::chrono::seconds(60)))
      << "no waveform on Home\n"
      << program_->standard_error();
  EXPECT_TRUE(wait_until([&] { return waveform_pixels("Tavu") != first; })) << "the waveform does not follow the sound";
}

// The X window id of the mapped window with this exact title.
std::string viewable_window(const std::string& title) {
  std::stringstream found(run_command({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$"}).output);
  std::string id;
  std::getline(found, id);
  return id;
}

TEST_F(WebViews, AScriptSettingLocationLeavesThePageWhereItWas) {
  RemoteSite site("<!doctype html><title>remote</title>remote");
  start();
  // Another site, and other files of the program's own origin.
  for (const std::string& address :
       {site.url(), std::string("/logo.svg"), std::string("/nonexistent"), std::string("tavu://localhost/")}) {
    driver_->execute("window.stillHere = true; location.href = arguments[0];", json::array({address}));
    EXPECT_FALSE(page_leaves()) << address << " replaced the program's page";
    ASSERT_TRUE(driver_->switch_to_window("main"));
    EXPECT_EQ(driver_->execute("return window.stillHere === true"), true) << address << ": the page was loaded again";
    EXPECT_EQ(invoke("plugin:app|version"), json({{"ok", "0.1.0"}})) << address;
  }

  // An address that has no response to refuse: the window comes back to its page.
  driver_->execute("location.href = 'about:blank';");
  EXPECT_TRUE(wait_until([&] { return main_page_shown(); }));
  driver_->wait_for(R"([aria-label$="Microphone"].mic-toggle)", std::chrono::seconds(30));
  EXPECT_EQ(invoke("plugin:app|version"), json({{"ok", "0.1.0"}}));
}

class Drops : public WebViews, public ::testing::WithParamInterface<std::string> {};

// A file, or a link to another file of the program's own origin.
TEST_P(Drops, DroppedOntoTheWindowChangesNothing) {
  start();
  const fs::path dropped = env_.dir() / "dropped.html";
  write_file(dropped, "<!doctype html><title>dropped</title>dropped");
  const std::string uri = GetParam() == "file" ? "file://" + dropped.string() : GetParam();
  ChildProcess source({TAVU_DRAG_SOURCE, uri}, env_.dir() / "drag");
  ASSERT_TRUE(source.wait_for_output("shown"));
  const std::string source_window = viewable_window("Drag Source");
  const std::string main_window = viewable_window("Tavu");
  ASSERT_FALSE(source_window.empty());
  run_command({"xdotool", "windowmove", source_window, "0", "0"});
  run_command({"xdotool", "windowmove", main_window, "200", "100"});
  driver_->execute("window.stillHere = true;");
  run_command({"xdotool", "mousemove", "--window", source_window, "60", "60", "mousedown", "1"});
  for (int step = 1; step <= 5; ++step) run_command({"xdotool", "mousemove_relative", "--", "8", "8"});
  ASSERT_TRUE(source.wait_for_output("drag-begin")) << source.standard_output();
  for (int step = 1; step <= 5; ++step)
    run_command({"xdotool", "mousemove", "--window", main_window, std::to_string(300 + step * 10), "300"});
  ASSERT_TRUE(source.wait_for_output("drag-accepted")) << source.standard_output();
  run_command({"xdotool", "mouseup", "1"});
  ASSERT_TRUE(source.wait_for_output("drag-end")) << source.standard_output();
  EXPECT_FALSE(page_leaves()) << "the drop replaced the page";
  ASSERT_TRUE(driver_->switch_to_window("main"));
  EXPECT_EQ(driver_->execute("return window.stillHere === true"), true) << "the page was loaded again";
  EXPECT_EQ(invoke("plugin:app|version"), json({{"ok", "0.1.0"}}));
}

INSTANTIATE_TEST_SUITE_P(WebViews, Drops, ::testing::Values("file", "tavu://localhost/logo.svg"),
                         [](const auto& info) { return info.index == 0 ? "AFile" : "AnOwnOriginLink"; });

// The program's children that have ended and were never collected.
std::vector<pid_t> zombies_of(pid_t parent) {
  std::vector<pid_t> found;
  for (const auto& child : framework::child_processes(parent))
    if (child.state == 'Z') found.push_back(child.pid);
  return found;
}

bool bus_name_has_owner(const std::string& name) {
  return run_command({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/", "--method",
                      "org.freedesktop.DBus.NameHasOwner", name})
             .output.find("true") != std::string::npos;
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_F(WebViews, ARestartComesBackLikeAFirstStart) {
  write_file(config_file(), R"({"hotkey": "Ctrl+Alt+M"})");
  start();
  ASSERT_TRUE(program_->wait_for_output(kListening));
  const size_t items_before = watcher_.registered_items().size();

  try {
    driver_->execute("window.__TAVU_INTERNALS__.invoke('plugin:process|restart'); return null;");
  } catch (const WebDriverError&) {
    // The old image may be gone before its answer is.
  }
  EXPECT_TRUE(
      wait_until([&] { return occurrences(program_->standard_output(), kListening) == 2; }, std::chrono::seconds(60)))
      << program_->standard_output() << program_->standard_error();

  WsPeer deck(std::string("ws://127.0.0.1:18080/"));
  deck.open(1);
  ASSERT_TRUE(deck.wait_for_event(1, "message"));
  EXPECT_EQ(deck.messages(1).front(), R"({"type":"status","muted":false})");

  // Set-up has finished once the tray, built last, has registered again.
  ASSERT_TRUE(wait_until([&] { return watcher_.registered_items().size() > items_before; }, std::chrono::seconds(60)));
  run_command({"xdotool", "key", "ctrl+alt+m"});
  EXPECT_TRUE(wait_until([] { return source_muted("mic_feed"); })) << program_->standard_error();

  EXPECT_TRUE(wait_until([&] {
    std::set<std::string> live;
    for (const auto& item : watcher_.registered_items())
      if (bus_name_has_owner(item)) live.insert(item);
    return live.size() == 1;
  }));
  EXPECT_TRUE(wait_until([&] { return zombies_of(program_->pid()).empty(); }))
      << ::testing::PrintToString(zombies_of(program_->pid()));
}

}  // namespace
}  // namespace tavu::testing

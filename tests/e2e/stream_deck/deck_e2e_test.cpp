// The Stream Deck server of the real program, met by raw WebSocket clients on its fixed port
// while the program's own pages call it: it stays up when file descriptors run out, and a
// flood of actions neither freezes the pages nor fills the program's memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/support/webdriver.h"
#include "support/loopback.h"
#include "support/process.h"
#include "support/raw_websocket.h"
#include "support/test_environment.h"

namespace tavu::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDeckPort = 18080;
const std::string kMutedFrame = R"({"type":"status","muted":true})";
const std::string kUnmutedFrame = R"({"type":"status","muted":false})";
// Connections the server holds at once, in their handshake or open.
constexpr std::size_t kMaxConnections = 256;

long open_files(pid_t pid) {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
  return count;
}

std::string status_frame(bool muted) { return muted ? kMutedFrame : kUnmutedFrame; }

// The resident memory of process `pid` in bytes.
long resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  }
  return -1;
}

// Reads every status frame a connection gets, keeping the count and the last one.
class FrameCounter {
 public:
  explicit FrameCounter(RawWebSocket& socket)
      : socket_(socket), thread_([this] {
          while (auto text = socket_.next_text()) {
            std::lock_guard lock(mutex_);
            ++count_;
            last_ = std::move(*text);
            last_at_ = std::chrono::steady_clock::now();
          }
          std::lock_guard lock(mutex_);
          close_code_ = socket_.close_code();
          ended_ = true;
        }) {}
  ~FrameCounter() {
    socket_.shut_down();
    thread_.join();
  }
  long count() {
    std::lock_guard lock(mutex_);
    return count_;
  }
  std::string last() {
    std::lock_guard lock(mutex_);
    return last_;
  }
  std::chrono::steady_clock::time_point last_at() {
    std::lock_guard lock(mutex_);
    return last_at_;
  }
  // Once the connection has ended: the code of the server's close frame, if it sent one.
  std::optional<std::optional<int>> ended_with() {
    std::lock_guard lock(mutex_);
    if (!ended_) return std::nullopt;
    return close_code_;
  }

 private:
  RawWebSocket& socket_;
  std::mutex mutex_;
  long count_ = 0;
  std::string last_;
  std::chrono::steady_clock::time_point last_at_;
  bool ended_ = false;
  std::optional<int> close_code_;
  std::thread thread_;
};

class DeckE2E : public ::testing::Test {
 protected:
  void start() {
    inspector_ = free_loopback_port();
    program_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{TAVU_AUTOMATION_BINARY}, env_.dir() / "logs",
        std::map<std::string, std::string>{{"WEBKIT_INSPECTOR_SERVER", "127.0.0.1:" + std::to_string(inspector_)}});
    ASSERT_TRUE(program_->wait_for_output("Stream Deck WebSocket server listening on: 127.0.0.1:18080",
                                          std::chrono::seconds(60)))
        << program_->standard_error();
  }

  // The main page, once Home shows.
  void open_main_page() {
    driver_ = std::make_unique<WebDriver>(inspector_, env_.dir() / "logs");
    ASSERT_TRUE(wait_until([&] { return driver_->switch_to_window("main"); })) << program_->standard_error();
    driver_->wait_for(R"([aria-label$="Microphone"].mic-toggle)", std::chrono::seconds(60));
  }

  // How long one page call takes, in milliseconds, measured in the page.
  double page_call_milliseconds() {
    auto took = driver_->execute_async(R"(const done = arguments[0];
        const started = performance.now();
        window.__TAVU_INTERNALS__.invoke("get_ptt_enabled").then(
            () => done(performance.now() - started), () => done(-1));)");
    return took.get<double>();
  }

  TestEnvironment env_;
  int inspector_ = 0;
  std::unique_ptr<ChildProcess> program_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(DeckE2E, SilentConnectionsBeyondTheProgramsFileLimitLeaveTheServerUpForLaterClients) {
  start();
  const pid_t pid = program_->pid();
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(open_files(pid) + 100);
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

  // Connections that never send a handshake: the kernel's backlog holds those not yet taken.
  {
    std::vector<std::unique_ptr<RawWebSocket>> silent;
    for (int i = 0; i < 120; ++i) {
      silent.push_back(std::make_unique<RawWebSocket>(kDeckPort));
      ASSERT_TRUE(silent.back()->connected()) << i;
    }
    // Past what the descriptors allow they are refused at once; the others are dropped for
    // their silence.
    for (std::size_t i = 0; i < silent.size(); ++i) ASSERT_TRUE(silent[i]->closed_by_server()) << i;
  }
  EXPECT_FALSE(program_->wait_for_exit(std::chrono::milliseconds(0)).has_value()) << program_->standard_error();

  RawWebSocket later(kDeckPort);
  ASSERT_TRUE(later.upgrade()) << program_->standard_error();
  EXPECT_EQ(later.next_text(), kUnmutedFrame);
  EXPECT_FALSE(program_->wait_for_exit(std::chrono::milliseconds(0)).has_value()) << program_->standard_error();
}

// A client that sends toggles as fast as it can falls behind at once: it is closed, and what it
// sent that had not been handled yet is dropped, so the microphone stops changing while the
// other clients and the pages go on. How fast toggles are worked through is a benchmark
// (bench/deck_flood.sh).
TEST_F(DeckE2E, AFloodingClientIsClosedAndTheMicrophoneStopsChangingWhileAnotherClientStillToggles) {
  start();
  open_main_page();
  RawWebSocket other(kDeckPort, 0, std::chrono::seconds(120));
  ASSERT_TRUE(other.upgrade());
  RawWebSocket flooder(kDeckPort, 0, std::chrono::seconds(120));
  ASSERT_TRUE(flooder.upgrade());
  const long rss_before = resident_bytes(program_->pid());
  FrameCounter others(other);
  FrameCounter flooders_own(flooder);

  std::atomic<bool> stop = false;
  std::jthread sender([&] {
    for (int sent = 0; sent < 1000000 && !stop; ++sent) {
      if (!flooder.send_text(R"({"action":"toggle"})")) return;
    }
  });
  ASSERT_TRUE(wait_until([&] { return flooders_own.ended_with().has_value(); }, std::chrono::seconds(60)))
      << "the flooding client is still served after " << others.count() << " changes";
  const auto closed = std::chrono::steady_clock::now();
  stop = true;
  sender.join();
  EXPECT_EQ(flooders_own.ended_with(), std::optional<std::optional<int>>(1008));  // policy violation

  // Within a second of the close the microphone has stopped changing: no status frame comes
  // later, however long one waits.
  EXPECT_FALSE(
      wait_until([&] { return others.last_at() > closed + std::chrono::seconds(1); }, std::chrono::seconds(3)));
  const long changes = others.count();
  const bool muted = source_muted("mic_feed");
  EXPECT_EQ(others.last(), status_frame(muted));

  // The other client still toggles, and the pages still answer.
  ASSERT_TRUE(other.send_text(R"({"action":"toggle"})"));
  ASSERT_TRUE(wait_until([&] { return others.count() == changes + 1; })) << program_->standard_error();
  EXPECT_EQ(others.last(), status_frame(!muted));
  EXPECT_EQ(source_muted("mic_feed"), !muted);
  EXPECT_GE(page_call_milliseconds(), 0) << "a page call failed";
  EXPECT_LT(resident_bytes(program_->pid()) - rss_before, 50L << 20);
}

// Connections past the bound are refused, so that idle clients never take the descriptors the
// program needs for its own work: the settings still save.
TEST_F(DeckE2E, PastTheConnectionBoundNewConnectionsAreRefusedAndSettingsStillSave) {
  start();
  open_main_page();
  std::vector<std::unique_ptr<RawWebSocket>> open;
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    open.push_back(std::make_unique<RawWebSocket>(kDeckPort));
    ASSERT_TRUE(open.back()->upgrade()) << i << program_->standard_error();
    ASSERT_EQ(open.back()->next_text(), kUnmutedFrame) << i;
  }
  for (int i = 0; i < 20; ++i) {
    RawWebSocket refused(kDeckPort);
    EXPECT_FALSE(refused.upgrade()) << i;
  }

  auto answer = driver_->execute_async(R"(const done = arguments[0];
      window.__TAVU_INTERNALS__.invoke("set_ptt_enabled", {enabled: true}).then(
          (v) => done({ok: v}), (e) => done({err: e}));)");
  EXPECT_EQ(answer, nlohmann::json({{"ok", nullptr}}));
  const auto config = fs::path(std::getenv("XDG_CONFIG_HOME")) / "com.dovane.tavu" / "config.json";
  std::ifstream file(config);
  const auto saved = nlohmann::json::parse(file, nullptr, false);
  EXPECT_TRUE(saved.is_object() && saved.value("ptt_enabled", false)) << saved.dump();
  EXPECT_FALSE(program_->wait_for_exit(std::chrono::milliseconds(0)).has_value()) << program_->standard_error();
}

}  // namespace
}  // namespace tavu::testing

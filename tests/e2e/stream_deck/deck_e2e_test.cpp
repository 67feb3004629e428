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
// Connections the server holds in their handshake at once.
constexpr std::size_t kMaxPendingHandshakes = 16;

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
          }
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

 private:
  RawWebSocket& socket_;
  std::mutex mutex_;
  long count_ = 0;
  std::string last_;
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

  std::size_t handshake_errors() const {
    std::size_t count = 0;
    std::istringstream errors(program_->standard_error());
    for (std::string line; std::getline(errors, line);)
      count += line.rfind("Error during the websocket handshake: ", 0) == 0;
    return count;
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
  limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(open_files(pid) + 40);
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);

  // Connections that never send a handshake: the kernel's backlog holds those not yet taken.
  {
    std::vector<std::unique_ptr<RawWebSocket>> silent;
    for (int i = 0; i < 120; ++i) {
      silent.push_back(std::make_unique<RawWebSocket>(kDeckPort));
      ASSERT_TRUE(silent.back()->connected()) << i;
    }
    // The first of them are dropped for their silence; then they all close.
    ASSERT_TRUE(wait_until([&] { return handshake_errors() >= kMaxPendingHandshakes; }, std::chrono::seconds(60)))
        << program_->standard_error();
  }
  ASSERT_TRUE(wait_until([&] { return handshake_errors() == 120; }, std::chrono::seconds(60)))
      << program_->standard_error();

  RawWebSocket later(kDeckPort);
  ASSERT_TRUE(later.upgrade()) << program_->standard_error();
  EXPECT_EQ(later.next_text(), kUnmutedFrame);
  EXPECT_FALSE(program_->wait_for_exit(std::chrono::milliseconds(0)).has_value()) << program_->standard_error();
}

// A flood at 10,000 toggles a second. How fast page calls answer during it is a benchmark
// (bench/deck_flood.sh); this checks that every toggle acts, in order, that the pages stay
// reachable and that the program does not queue without bound. A server that reads ahead
// holds tens of kilobytes a queued toggle and keeps the pages waiting for minutes.
TEST_F(DeckE2E, AFloodOfTogglesActsInOrderWhilePagesStayReachableAndMemoryStaysBounded) {
  constexpr int kPerSecond = 10000;
  constexpr int kToggles = 2000;
  constexpr double kStalledPageMilliseconds = 10000;
  start();
  open_main_page();
  const bool muted_before = source_muted("mic_feed");

  RawWebSocket watcher(kDeckPort, 0, std::chrono::seconds(120));
  ASSERT_TRUE(watcher.upgrade());
  RawWebSocket flooder(kDeckPort, 0, std::chrono::seconds(120));
  ASSERT_TRUE(flooder.upgrade());
  const long rss_before = resident_bytes(program_->pid());
  FrameCounter watched(watcher);
  FrameCounter flooders_own(flooder);

  // The client's pace: a hundred toggles every ten milliseconds.
  std::atomic<bool> sent_all = false;
  std::jthread sender([&] {
    auto next = std::chrono::steady_clock::now();
    for (int sent = 0; sent < kToggles;) {
      for (int i = 0; i < kPerSecond / 100; ++i, ++sent) {
        if (!flooder.send_text(R"({"action":"toggle"})")) return;
      }
      next += std::chrono::milliseconds(10);
      std::this_thread::sleep_until(next);
    }
    sent_all = true;
  });

  // Every toggle changes the state once, so each client hears of each: its first frame and
  // one per toggle.
  double slowest_call = 0;
  long largest_rss = rss_before;
  auto all_heard = [&] { return watched.count() >= 1 + kToggles && flooders_own.count() >= 1 + kToggles; };
  const bool done = wait_until(
      [&] {
        slowest_call = std::max(slowest_call, page_call_milliseconds());
        largest_rss = std::max(largest_rss, resident_bytes(program_->pid()));
        return all_heard();
      },
      std::chrono::seconds(240));
  sender.join();
  ASSERT_TRUE(sent_all);
  ASSERT_TRUE(done) << "heard " << watched.count() << " and " << flooders_own.count() << " frames; slowest page call "
                    << slowest_call << " ms; resident memory grew by " << (largest_rss - rss_before) / 1048576.0
                    << " MB";
  slowest_call = std::max(slowest_call, page_call_milliseconds());

  EXPECT_GE(slowest_call, 0) << "a page call failed";
  EXPECT_LT(slowest_call, kStalledPageMilliseconds);
  EXPECT_LT(largest_rss - rss_before, 50L << 20);
  const bool muted_after = source_muted("mic_feed");
  EXPECT_EQ(muted_after, muted_before);  // an even number of toggles
  EXPECT_EQ(watched.last(), status_frame(muted_after));
  EXPECT_EQ(flooders_own.last(), status_frame(muted_after));
}

}  // namespace
}  // namespace tavu::testing

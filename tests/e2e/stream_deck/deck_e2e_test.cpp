// The Stream Deck server of the real program, met by raw WebSocket clients on its fixed port.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "support/process.h"
#include "support/raw_websocket.h"
#include "support/test_environment.h"

namespace tavu::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDeckPort = 18080;
const std::string kUnmutedFrame = R"({"type":"status","muted":false})";
// Connections the server holds in their handshake at once.
constexpr std::size_t kMaxPendingHandshakes = 16;

long open_files(pid_t pid) {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) ++count;
  return count;
}

class DeckE2E : public ::testing::Test {
 protected:
  void start() {
    program_ = std::make_unique<ChildProcess>(std::vector<std::string>{TAVU_BINARY}, env_.dir() / "logs");
    ASSERT_TRUE(program_->wait_for_output("Stream Deck WebSocket server listening on: 127.0.0.1:18080",
                                          std::chrono::seconds(60)))
        << program_->standard_error();
  }

  std::size_t handshake_errors() const {
    std::size_t count = 0;
    std::istringstream errors(program_->standard_error());
    for (std::string line; std::getline(errors, line);) count += line.rfind("Error during the websocket handshake: ", 0) == 0;
    return count;
  }

  TestEnvironment env_;
  std::unique_ptr<ChildProcess> program_;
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

}  // namespace
}  // namespace tavu::testing

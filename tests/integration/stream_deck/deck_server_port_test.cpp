#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "deck_fixture.h"
#include "support/process.h"

namespace tavu::stream_deck {
namespace {

class DeckServerStartTest : public testing::DeckFixture {};

// A WebSocket handshake on 127.0.0.1:18080; what the server sent until its first frame.
std::string handshake_on_fixed_port() {
  // A negative descriptor means the connection failed. The reply then stays empty and the 101
  // check fails.
  int fd = testing::connect_loopback(18080);
  std::string reply;
  if (fd >= 0) {
    const std::string request =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:18080\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char chunk[1024];
    ssize_t n;
    // Reads until the reply holds the status frame's "muted": key or the peer stops sending. A
    // server's frames are unmasked, so the JSON text shows in the raw bytes.
    while (reply.find("\"muted\":") == std::string::npos && (n = ::recv(fd, chunk, sizeof(chunk), 0)) > 0) {
      reply.append(chunk, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return reply;
}

TEST_F(DeckServerStartTest, StartingTwiceRunsOneServerOnItsFixedAddress) {
  register_app_state();
  audio->add_device("mic", true);
  EXPECT_FALSE(*deck_server->running->lock_or_fatal());
  start_deck_server(deck_server, app->runtime());
  // The second call must leave the running server alone rather than start another.
  start_deck_server(deck_server, app->runtime());
  EXPECT_TRUE(*deck_server->running->lock_or_fatal());

  const std::string listening = std::string("Stream Deck WebSocket server listening on: ") + DECK_SERVER_ADDR;
  const std::string bind_failed = "Failed to bind WebSocket server: ";
  // Either line may come: the listening line, or the bind failure when the port is taken
  // elsewhere.
  ASSERT_TRUE(testing::wait_until([&] {
    return !stdout_capture->lines_starting(listening).empty() || !stderr_capture->lines_starting(bind_failed).empty();
  }));
  if (stdout_capture->lines_starting(listening).empty()) {
    GTEST_SKIP() << "another program holds port 18080: " << stderr_capture->text();
  }
  std::string reply = handshake_on_fixed_port();
  // rfind(prefix, 0) == 0 checks that the reply starts with the 101 status line.
  EXPECT_EQ(reply.rfind("HTTP/1.1 101", 0), 0u) << reply;
  // True because the only device, "mic", was added muted.
  EXPECT_NE(reply.find(R"({"type":"status","muted":true})"), std::string::npos) << reply;
  EXPECT_EQ(stdout_capture->lines_starting(listening).size(), 1u);
  // A second server would have tried the port and failed to bind.
  EXPECT_TRUE(stderr_capture->lines_starting(bind_failed).empty());  // no second server tried the port
}

}  // namespace
}  // namespace tavu::stream_deck

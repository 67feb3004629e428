/*
 * Runs the Stream Deck WebSocket server task on a free loopback port, with AppState registered,
 * and drives it from a ws peer process and from raw sockets. The tests watch four things: the
 * frames and events the peer reports, the lines the server writes to captured stdout and stderr,
 * the client list, and the commands it pushes into deck_rx. broadcast_status is what removes
 * departed clients from the list. Limits such as kHandshakeLimit, kMaxConnections,
 * kMaxClientMessage and kMaxUnhandledActions are tested against refusals and close codes.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "deck_fixture.h"
#include "support/process.h"
#include "support/raw_websocket.h"
#include "support/ws_peer/ws_peer.h"

namespace tavu::stream_deck {
namespace {

using testing::WsPeer;

// The exact frames that clients must receive, compared as whole strings.
const std::string kMutedFrame = R"({"type":"status","muted":true})";
const std::string kUnmutedFrame = R"({"type":"status","muted":false})";
const std::string kHandshakeError = "Error during the websocket handshake: ";

// This process's resident memory in bytes.
long resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The line reads like "VmRSS:   1234 kB". stol skips the spaces after the six-character key
    // and parses the kilobytes, which are then turned into bytes. The function returns -1 if the
    // line is missing.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) * 1024;
  }
  return -1;
}

// The server on a free loopback port with AppState registered, and a `ws` peer pointed at it.
class DeckServerTest : public testing::DeckFixture {
 protected:
  void SetUp() override {
    // AppState has to be registered before the server runs, since a client arriving earlier is
    // dropped, as DeckServerBeforeAppStateTest shows.
    register_app_state();
    // The default device starts unmuted, so every client's first frame here is kUnmutedFrame.
    audio->add_device("mic_default", false);
    port = testing::free_loopback_port();
    address = "127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(run_server_task(address));
    peer = std::make_unique<WsPeer>("ws://" + address + "/deck");
  }

  // Opens a connection and waits for its first frame.
  std::string open_and_read_first(int id) {
    peer->open(id);
    // The "(no frame)" text makes an equality check fail with a readable value.
    if (!peer->wait_for_event(id, "message")) return "(no frame)";
    return peer->messages(id).front();
  }

  // The commands pushed up to and including the next Toggle.
  std::vector<DeckCommand> commands_through_toggle() {
    std::vector<DeckCommand> out;
    // Ends at the first toggle, or when next_command gets nothing within its 20 s.
    while (auto command = next_command()) {
      out.push_back(*command);
      if (*command == DeckCommand::toggle) break;
    }
    return out;
  }

  // Raw TCP: sends `bytes` (then shuts down writing when asked) and reads until the server closes.
  std::string raw_exchange(const std::string& bytes, bool shut_down_writing = false) {
    int fd = testing::connect_loopback(port);
    EXPECT_GE(fd, 0);
    if (!bytes.empty()) {
      EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    // With empty bytes, this lets the server see a connection that ends before any request.
    if (shut_down_writing) ::shutdown(fd, SHUT_WR);
    std::string reply;
    char chunk[4096];
    ssize_t n;
    while ((n = ::recv(fd, chunk, sizeof(chunk), 0)) > 0) reply.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    return reply;
  }

  int port = 0;
  std::string address;
  std::unique_ptr<WsPeer> peer;
};

TEST_F(DeckServerTest, TheFirstFrameIsOneStatusOfTheSelectedElseTheDefaultDevice) {
  struct Case {
    const char* name;
    std::optional<std::string> selected;
    std::optional<bool> selected_muted;  // none: reading it fails
    std::optional<bool> default_muted;   // none: there is no default device
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"selected muted", "mic_a", true, false, kMutedFrame},
      {"selected unmuted, default muted", "mic_a", false, true, kUnmutedFrame},
      {"selected unreadable", "mic_a", std::nullopt, true, kUnmutedFrame},
      {"none selected, default muted", std::nullopt, false, true, kMutedFrame},
      {"none selected, default unmuted", std::nullopt, true, false, kUnmutedFrame},
      {"none selected, no default", std::nullopt, true, std::nullopt, kUnmutedFrame},
  };
  // mic_a starts unmuted.
  audio->add_device("mic_a", false);
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    select(c.selected);
    audio->set_muted("mic_a", c.selected_muted.value_or(false));
    // Cases without selected_muted make reading mic_a fail. "selected unreadable" then expects
    // unmuted even though the default is muted, so a failed read of the selected device does not
    // fall back to the default.
    audio->fail_get_mute("mic_a", c.selected_muted ? "" : "No such entity (0x00000005)");
    audio->set_muted("mic_default", c.default_muted.value_or(false));
    // Cases without default_muted have no default device at all.
    audio->set_default(c.default_muted ? std::optional<std::string>("mic_default") : std::nullopt);
    EXPECT_EQ(open_and_read_first(++id), c.expected);
  }
  // Nothing else was sent before the next broadcast, which every client receives next.
  broadcast_status(deck_server, true);
  // Exactly two messages per client show that nothing came between the first frame and this
  // broadcast.
  for (int i = 1; i <= id; ++i) {
    ASSERT_TRUE(peer->wait_for_event(i, "message", 2));
    EXPECT_EQ(peer->messages(i).size(), 2u);
    EXPECT_EQ(peer->messages(i)[1], kMutedFrame);
  }
  // One connection line per case and an empty stderr: no client caused an error.
  EXPECT_EQ(stdout_capture->lines_starting("New WebSocket connection").size(), cases.size());
  EXPECT_TRUE(stderr_capture->lines().empty());
}

TEST_F(DeckServerTest, EachClientFramePushesWhatItAsksForAndNothingElse) {
  struct Row {
    std::string frame;
    bool binary;
    std::optional<DeckCommand> pushed;
  };
  // Rules these rows pin down: "mute" needs a boolean "muted", keys and actions are
  // case-sensitive, duplicate keys and a leading BOM push nothing, a huge number elsewhere does no
  // harm, and binary frames act like text only when they are valid UTF-8. Any frame that pushes
  // nothing leaves the connection open.
  const std::vector<Row> rows = {
      {R"({"action":"mute","muted":true})", false, DeckCommand::set_muted},
      {R"({"action":"mute","muted":false})", false, DeckCommand::set_unmuted},
      {R"({"type":"anything","action":"toggle"})", false, DeckCommand::toggle},
      {R"({"action":"mute"})", false, std::nullopt},
      {R"({"action":"mute","muted":null})", false, std::nullopt},
      {R"({"action":"Mute","muted":true})", false, std::nullopt},
      {R"({"muted":true})", false, std::nullopt},
      {R"({"action":"unmute","muted":false})", false, std::nullopt},
      {"hello", false, std::nullopt},
      {R"({"action":"toggle","action":"toggle"})", false, std::nullopt},
      {R"(["status",true,"mute"])", false, DeckCommand::set_muted},
      {"\xef\xbb\xbf{\"action\":\"toggle\"}", false, std::nullopt},
      {R"({"action":"toggle","x":1e400})", false, DeckCommand::toggle},
      {R"({"action":"mute","muted":false})", true, DeckCommand::set_unmuted},
      {R"({"action":"toggle"})", true, DeckCommand::toggle},
      {"\xff\xfe{\"action\":\"toggle\"}", true, std::nullopt},
      {"{\"action\":\"toggle\"}\xc0", true, std::nullopt},
      {R"({"action":"mute"})", true, std::nullopt},
  };
  ASSERT_EQ(open_and_read_first(1), kUnmutedFrame);
  std::vector<DeckCommand> expected;
  for (const auto& row : rows) {
    // Both calls return void, so the conditional only chooses which frame kind goes out.
    row.binary ? peer->send_binary(1, row.frame) : peer->send_text(1, row.frame);
    if (row.pushed) expected.push_back(*row.pushed);
  }
  // A last toggle marks the end: frames are read in order, one after another.
  peer->send_text(1, R"({"action":"toggle"})");
  expected.push_back(DeckCommand::toggle);

  std::vector<DeckCommand> pushed;
  // Stops at the first timeout, so a missing command fails the comparison instead of hanging.
  while (pushed.size() < expected.size()) {
    auto command = next_command();
    if (!command) break;
    pushed.push_back(*command);
  }
  EXPECT_EQ(pushed, expected);
  // A zero limit makes next_command use try_recv, checking that nothing beyond the expected
  // commands was pushed.
  EXPECT_EQ(next_command(std::chrono::milliseconds(0)), std::nullopt);
  EXPECT_EQ(peer->messages(1).size(), 1u);  // the server answers no action
  EXPECT_TRUE(peer->events_of(1, "close").empty());
}

TEST_F(DeckServerTest, APingIsAnsweredAndTheConnectionStays) {
  ASSERT_EQ(open_and_read_first(1), kUnmutedFrame);
  // The peer process sends a ping with this data. Its pong event carries back what the server
  // echoed.
  peer->command({{"op", "ping"}, {"id", 1}, {"data", "are you there"}});
  ASSERT_TRUE(peer->wait_for_event(1, "pong"));
  EXPECT_EQ(peer->events_of(1, "pong")[0]["data"], "are you there");
  // A broadcast and a toggle both still work after the ping.
  broadcast_status(deck_server, true);
  ASSERT_TRUE(peer->wait_for_event(1, "message", 2));
  EXPECT_EQ(peer->messages(1)[1], kMutedFrame);
  peer->send_text(1, R"({"action":"toggle"})");
  EXPECT_EQ(commands_through_toggle(), std::vector<DeckCommand>{DeckCommand::toggle});
}

TEST_F(DeckServerTest, AClientThatLeftIsDroppedByTheNextBroadcastWhileTheOthersReceiveIt) {
  // With no client listed, the broadcast reaches nobody and must not fail.
  broadcast_status(deck_server, true);  // nobody listed: no effect
  ASSERT_EQ(open_and_read_first(1), kUnmutedFrame);
  ASSERT_EQ(open_and_read_first(2), kUnmutedFrame);
  ASSERT_EQ(open_and_read_first(3), kUnmutedFrame);
  peer->close(2);
  ASSERT_TRUE(stdout_capture->wait_for_lines("WebSocket connection closed"));
  // Closing is printed right away, but removing the client from the list waits for a broadcast.
  EXPECT_EQ(listed_clients(), 3u);  // stays listed until the next broadcast

  broadcast_status(deck_server, true);
  // That broadcast found client 2 gone and dropped it from the list.
  EXPECT_EQ(listed_clients(), 2u);
  for (int id : {1, 3}) {
    ASSERT_TRUE(peer->wait_for_event(id, "message", 2));
    EXPECT_EQ(peer->messages(id)[1], kMutedFrame);
  }
  // Client 2 holds only its first frame.
  EXPECT_EQ(peer->messages(2).size(), 1u);
}

TEST_F(DeckServerTest, NotAWebSocketHandshakeGivesTheErrorLineAndNothingElse) {
  struct Case {
    const char* name;
    std::string bytes;
    bool shut_down_writing;
  };
  const std::vector<Case> cases = {
      {"plain HTTP", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
      {"upgrade without a key",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n\r\n", false},
      {"random bytes", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 garbage\r\n\r\n", 24), false},
      {"connection dropped", "", true},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    raw_exchange(c.bytes, c.shut_down_writing);
    // `seen` counts error lines cumulatively, so each case must add exactly one line before the
    // next one runs.
    ASSERT_TRUE(stderr_capture->wait_for_lines(kHandshakeError, ++seen));
  }
  auto errors = stderr_capture->lines();
  ASSERT_EQ(errors.size(), cases.size());
  // Each line is longer than the prefix, so it carries a reason.
  for (const auto& line : errors) EXPECT_GT(line.size(), kHandshakeError.size()) << line;  // with the reason
  // None of these connections counted as a client: none was announced, listed or able to push a
  // command.
  EXPECT_TRUE(stdout_capture->lines_starting("New WebSocket connection").empty());
  EXPECT_EQ(listed_clients(), 0u);
  EXPECT_EQ(next_command(std::chrono::milliseconds(0)), std::nullopt);
}

TEST_F(DeckServerTest, AFailedAcceptIsWrittenOnceAndTheServerAcceptsAgain) {
  // Standard error is captured to a file: read it through a descriptor opened now, while the
  // process still has descriptors to spare.
  const int log = ::open("/proc/self/fd/2", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(log, 0);
  auto accept_errors = [&] {
    std::string text(1 << 16, '\0');
    ssize_t n = ::pread(log, text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    std::size_t count = 0;
    // ++at moves past each match, so every occurrence is counted once.
    for (std::size_t at = 0; (at = text.find("Error accepting connection: ", at)) != std::string::npos; ++at) ++count;
    return count;
  };
  std::vector<int> hoard;  // every descriptor left
  // Opens /dev/null until open fails, which uses up every free descriptor of this process, the
  // server's included.
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) hoard.push_back(fd);
  peer->open(1);  // the peer is a process of its own, with descriptors of its own
  const bool failed = testing::wait_until([&] { return accept_errors() > 0; });
  // Released before the ASSERT, so the server can accept again and a failure does not leave the
  // descriptors held.
  for (int fd : hoard) ::close(fd);
  ASSERT_TRUE(failed);

  ASSERT_TRUE(peer->wait_for_event(1, "message"));
  EXPECT_EQ(peer->messages(1).front(), kUnmutedFrame);
  // The same connection is served once descriptors are free again, and the accept error is written
  // only once.
  EXPECT_EQ(accept_errors(), 1u);
  ::close(log);
  // "Too many open files" is the standard text for EMFILE.
  EXPECT_EQ(stderr_capture->lines(), std::vector<std::string>{"Error accepting connection: Too many open files"});
}

TEST_F(DeckServerTest, AStalledHandshakeIsDroppedWhileAClientSilentAfterItsHandshakeStays) {
  ASSERT_EQ(open_and_read_first(1), kUnmutedFrame);  // silent from now on
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> stalls = {
      {"nothing sent", ""},
      {"half a request line", "GET / HT"},
      {"an upgrade without its blank line",
       "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
       "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"},
  };
  // Opened together, so they stall side by side; reads give up well after the limit.
  std::vector<std::unique_ptr<testing::RawWebSocket>> sockets;
  for (const auto& stall : stalls) {
    sockets.push_back(std::make_unique<testing::RawWebSocket>(port, 0, kHandshakeLimit * 6));
    ASSERT_TRUE(sockets.back()->connected());
    ASSERT_TRUE(sockets.back()->send_bytes(stall.bytes));
  }
  for (std::size_t i = 0; i < stalls.size(); ++i) {
    SCOPED_TRACE(stalls[i].name);
    // Every stalled handshake, whether it sent nothing, half a line or all but the blank line, is
    // closed by the server.
    EXPECT_TRUE(sockets[i]->closed_by_server());
  }
  ASSERT_TRUE(stderr_capture->wait_for_lines(kHandshakeError, stalls.size()));
  for (const auto& line : stderr_capture->lines()) {
    // Each of the stalled connections gives exactly the timeout reason.
    EXPECT_EQ(line, kHandshakeError + "The socket was closed due to a timeout");
  }

  // The silent client has waited as long as the stalled ones and is still served.
  broadcast_status(deck_server, true);
  ASSERT_TRUE(peer->wait_for_event(1, "message", 2));
  EXPECT_EQ(peer->messages(1)[1], kMutedFrame);
  EXPECT_TRUE(peer->events_of(1, "close").empty());
  // A client that finished its handshake is not subject to the handshake limit, however quiet it
  // stays.
  EXPECT_EQ(listed_clients(), 1u);
}

TEST_F(DeckServerTest, AClientThatStopsReadingIsClosedWhileTheOthersGetEveryFrameInBoundedMemory) {
  constexpr int kFrames = 100000;
  testing::RawWebSocket stalled(port, 4096);
  ASSERT_TRUE(stalled.upgrade());
  // Only this client's first frame is read. After that it never reads again.
  ASSERT_EQ(stalled.next_text(), kUnmutedFrame);  // and never reads again
  testing::RawWebSocket reader(port);
  ASSERT_TRUE(reader.upgrade());
  ASSERT_EQ(reader.next_text(), kUnmutedFrame);
  ASSERT_EQ(listed_clients(), 2u);

  std::mutex mutex;
  std::condition_variable changed;
  int received = 0;
  std::string last;
  std::thread reading([&] {
    while (received < kFrames) {
      auto text = reader.next_text();
      // Returns on a read failure, so join() cannot hang if the reader is cut off.
      if (!text) return;
      std::lock_guard lock(mutex);
      ++received;
      last = std::move(*text);
      changed.notify_all();
    }
  });
  // Resident memory is taken before the broadcasts, so the check below measures only growth during
  // the flood.
  const long before = resident_bytes();
  // Mute changes come one after another, each taking a while: the reading client keeps up
  // between batches, while the stalled one falls behind for good.
  constexpr int kBatch = 500;
  for (int sent = 0; sent < kFrames;) {
    // Even indexes broadcast muted and odd ones unmuted. The last index, 99999, is odd, which is
    // why the final frame is kUnmutedFrame.
    for (int i = 0; i < kBatch; ++i, ++sent) broadcast_status(deck_server, sent % 2 == 0);
    std::unique_lock lock(mutex);
    // After each batch of 500, waits up to 20 s until the reader has caught up with everything
    // sent.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return received >= sent; })) << sent;
  }
  const long after = resident_bytes();
  reading.join();
  // 10L << 20 is 10 MiB. Frames piling up for the stalled client must not grow memory past this.
  EXPECT_LT(after - before, 10L << 20);
  EXPECT_EQ(received, kFrames);
  EXPECT_EQ(last, kUnmutedFrame);  // the last of them: an odd count of changes after true

  EXPECT_TRUE(stalled.closed_by_server());
  // The stalled client was removed. The reader remains.
  EXPECT_EQ(listed_clients(), 1u);
  ASSERT_TRUE(stdout_capture->wait_for_lines("WebSocket connection closed"));

  // A toggle still acts and its client still hears of the change.
  ASSERT_EQ(open_and_read_first(1), kUnmutedFrame);
  peer->send_text(1, R"({"action":"toggle"})");
  EXPECT_EQ(commands_through_toggle(), std::vector<DeckCommand>{DeckCommand::toggle});
  broadcast_status(deck_server, true);
  ASSERT_TRUE(peer->wait_for_event(1, "message", 2));
  // The reader, still connected after the flood, receives the new broadcast too.
  EXPECT_EQ(reader.next_text(), kMutedFrame);
}

TEST_F(DeckServerTest, AClientsNextActionIsHandedOnOnlyOnceItsLastOneIsHandled) {
  ASSERT_EQ(open_and_read_first(1), kUnmutedFrame);
  ASSERT_EQ(open_and_read_first(2), kUnmutedFrame);
  for (int i = 0; i < 3; ++i) peer->send_text(1, R"({"action":"toggle"})");
  // Taken straight from deck_rx and kept, unlike next_command which lets the request go at once.
  // While `first` lives, client 1's action counts as in hand.
  auto first = deck_rx->recv_for(std::chrono::seconds(20));
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->command, DeckCommand::toggle);
  // While client 1's action is in hand, client 1's later actions wait and client 2's goes first.
  peer->send_text(2, R"({"action":"mute","muted":true})");
  EXPECT_EQ(next_command(), DeckCommand::set_muted);
  // Dropping the request ends its handling and gives client 1 its turn for the next action.
  first.reset();  // handled
  EXPECT_EQ(next_command(), DeckCommand::toggle);
  EXPECT_EQ(next_command(), DeckCommand::toggle);
  EXPECT_EQ(next_command(std::chrono::milliseconds(0)), std::nullopt);
}

TEST_F(DeckServerTest, WhatAClientSentJustBeforeItLeftStillActs) {
  ASSERT_EQ(open_and_read_first(1), kUnmutedFrame);
  for (int i = 0; i < 3; ++i) peer->send_text(1, R"({"action":"toggle"})");
  peer->close(1);
  // All three toggles arrive even though the connection closed right after they were sent.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(next_command(), DeckCommand::toggle) << i;
  ASSERT_TRUE(stdout_capture->wait_for_lines("WebSocket connection closed"));
  EXPECT_EQ(next_command(std::chrono::milliseconds(0)), std::nullopt);
}

TEST_F(DeckServerTest, AClientTooManyActionsBehindIsClosedAndWhatItSentIsDropped) {
  ASSERT_EQ(open_and_read_first(1), kUnmutedFrame);
  ASSERT_EQ(open_and_read_first(2), kUnmutedFrame);
  // Nothing is handled: the first action stays in hand, the others wait behind it.
  for (std::size_t i = 0; i < kMaxUnhandledActions; ++i) peer->send_text(1, R"({"action":"toggle"})");
  // A ping is answered once the frames before it have been read.
  peer->command({{"op", "ping"}, {"id", 1}, {"data", "read them all?"}});
  // The pong shows every earlier frame has been read, so the toggle below is the one that goes
  // past the limit.
  ASSERT_TRUE(peer->wait_for_event(1, "pong"));
  EXPECT_TRUE(peer->events_of(1, "close").empty());

  peer->send_text(1, R"({"action":"toggle"})");
  ASSERT_TRUE(peer->wait_for_event(1, "close"));
  // The over-limit toggle closes the connection with 1008 and writes one stderr line.
  EXPECT_EQ(peer->events_of(1, "close")[0]["code"], 1008);  // policy violation
  ASSERT_TRUE(stdout_capture->wait_for_lines("WebSocket connection closed"));
  EXPECT_EQ(stderr_capture->lines(),
            std::vector<std::string>{"Stream Deck client closed: more than 64 of its actions were waiting"});

  // Only the action in hand was handed on; the connection is gone, so nothing more can come.
  EXPECT_EQ(next_command(), DeckCommand::toggle);
  // The actions that were waiting were dropped with the connection.
  EXPECT_EQ(next_command(std::chrono::milliseconds(0)), std::nullopt);
  // The other client is served as before.
  peer->send_text(2, R"({"action":"mute","muted":true})");
  EXPECT_EQ(next_command(), DeckCommand::set_muted);
  broadcast_status(deck_server, true);
  ASSERT_TRUE(peer->wait_for_event(2, "message", 2));
  EXPECT_EQ(peer->messages(2)[1], kMutedFrame);
}

// Connections that hold their handshake open: silent ones, and slow ones that send a byte of
// the request now and then.
class StalledHandshakes {
 public:
  // Opens `silent + slow` connections. The first `silent` send nothing. A thread drips the request
  // to the rest one byte per 100 ms and never sends the blank line that ends it.
  StalledHandshakes(int port, int silent, int slow) {
    for (int i = 0; i < silent + slow; ++i) {
      sockets_.push_back(std::make_unique<testing::RawWebSocket>(port, 0, kHandshakeLimit * 6));
      EXPECT_TRUE(sockets_.back()->connected());
    }
    // sockets_ is declared first, so it is destroyed after dripping_. The jthread's destructor
    // requests a stop and joins before any socket goes away.
    dripping_ = std::jthread([this, silent](std::stop_token stop) {
      const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
      std::mutex mutex;
      std::condition_variable_any tick;
      for (std::size_t at = 0; at < request.size(); ++at) {
        for (std::size_t i = silent; i < sockets_.size(); ++i) sockets_[i]->send_bytes(request.substr(at, 1));
        std::unique_lock lock(mutex);
        // The predicate is always false, so this wait only ends after 100 ms or on a stop request,
        // which the next line checks.
        if (tick.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; })) return;
        if (stop.stop_requested()) return;
      }
    });
  }
  testing::RawWebSocket& operator[](std::size_t i) { return *sockets_[i]; }

 private:
  std::vector<std::unique_ptr<testing::RawWebSocket>> sockets_;
  std::jthread dripping_;
};

// How long a new client waits for its status frame.
std::chrono::steady_clock::duration time_to_status(int port) {
  // The time covers the connect, the upgrade and the first status frame.
  const auto started = std::chrono::steady_clock::now();
  testing::RawWebSocket client(port);
  EXPECT_TRUE(client.upgrade());
  EXPECT_EQ(client.next_text(), kUnmutedFrame);
  return std::chrono::steady_clock::now() - started;
}

TEST_F(DeckServerTest, SilentAndSlowHandshakesKeepNoClientWaiting) {
  StalledHandshakes stalled(port, 200, 40);
  EXPECT_LT(time_to_status(port), std::chrono::seconds(1));
  // No stall has yet timed out or been dropped to make room.
  EXPECT_TRUE(stderr_capture->lines().empty());
}

TEST_F(DeckServerTest, WithEveryConnectionInItsHandshakeTheOldestMakesRoomForANewClient) {
  const std::string dropped = kHandshakeError + "dropped unfinished to make room for a newer connection";
  const auto opened = std::chrono::steady_clock::now();
  // kMaxConnections handshakes that never finish take every connection slot.
  StalledHandshakes stalled(port, kMaxConnections, 0);
  EXPECT_LT(time_to_status(port), std::chrono::seconds(1));
  // The first one opened goes, long before its handshake would time out.
  EXPECT_TRUE(stalled[0].closed_by_server());
  // The drop happened well before kHandshakeLimit, so it was not a timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - opened, kHandshakeLimit);
  ASSERT_TRUE(stderr_capture->wait_for_lines(dropped));
  // Exactly one connection was dropped, for the one new client.
  EXPECT_EQ(stderr_capture->lines_starting(dropped).size(), 1u);
}

TEST_F(DeckServerTest, PastTheConnectionBoundNewConnectionsAreRefusedWhileOpenOnesAreServed) {
  std::vector<std::unique_ptr<testing::RawWebSocket>> open;
  // Fills every slot with clients that have completed their handshake.
  for (std::size_t i = 0; i < kMaxConnections; ++i) {
    open.push_back(std::make_unique<testing::RawWebSocket>(port));
    ASSERT_TRUE(open.back()->upgrade()) << i;
    ASSERT_EQ(open.back()->next_text(), kUnmutedFrame) << i;
  }
  for (int i = 0; i < 3; ++i) {
    testing::RawWebSocket refused(port);
    EXPECT_FALSE(refused.upgrade());
    // Refused connections are closed without an upgrade.
    EXPECT_TRUE(refused.closed_by_server());
  }
  // Three refusals give a single stderr line.
  EXPECT_EQ(stderr_capture->lines(),
            std::vector<std::string>{"Stream Deck connection refused: 256 connections are open"});
  broadcast_status(deck_server, true);
  EXPECT_EQ(open.front()->next_text(), kMutedFrame);
  EXPECT_EQ(open.back()->next_text(), kMutedFrame);

  // A connection that ends gives its place to the next.
  open.front()->shut_down();
  ASSERT_TRUE(stdout_capture->wait_for_lines("WebSocket connection closed"));
  testing::RawWebSocket later(port);
  ASSERT_TRUE(later.upgrade());
  EXPECT_EQ(later.next_text(), kUnmutedFrame);
}

TEST_F(DeckServerTest, WebPageOriginsAreRefusedWhileClientsWithoutOneAreServed) {
  // The refused origins include "null", a localhost page and an upper-case scheme, so the scheme
  // check does not depend on letter case.
  const std::vector<std::string> refused = {"https://example.com", "http://localhost:3000", "null",
                                            "HTTPS://Example.com"};
  int id = 0;
  for (const auto& origin : refused) {
    SCOPED_TRACE(origin);
    peer->open_with_origin(++id, origin);
    // Waits for either outcome, so an origin that was wrongly accepted fails the next ASSERT
    // instead of hanging the test.
    ASSERT_TRUE(peer->wait_until([&](const std::vector<nlohmann::json>& events) {
      return std::any_of(events.begin(), events.end(), [&](const nlohmann::json& event) {
        return event.value("id", -1) == id && (event["event"] == "refused" || event["event"] == "open");
      });
    }));
    ASSERT_EQ(peer->events_of(id, "refused").size(), 1u);
    EXPECT_EQ(peer->events_of(id, "refused")[0]["status"], 403);
    // `id` equals the number of refusals so far, so each refusal has to add one error line.
    ASSERT_TRUE(stderr_capture->wait_for_lines(kHandshakeError, id));
  }
  EXPECT_EQ(stderr_capture->lines_starting(kHandshakeError + "request from a web page refused").size(), refused.size());

  // Raw: the refusal is an HTTP 403 response.
  std::string reply = raw_exchange(
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: "
      "https://example.com\r\n\r\n");
  // The raw refusal starts with an HTTP 403 status line.
  EXPECT_EQ(reply.rfind("HTTP/1.1 403", 0), 0u) << reply;

  EXPECT_EQ(open_and_read_first(++id), kUnmutedFrame);  // no Origin
  peer->open_with_origin(++id, "tavu-plugin://deck");   // not a web page's scheme
  ASSERT_TRUE(peer->wait_for_event(id, "message"));
  // Only the two connections accepted without a web-page origin are listed and announced.
  EXPECT_EQ(listed_clients(), 2u);
  EXPECT_EQ(stdout_capture->lines_starting("New WebSocket connection").size(), 2u);
}

TEST_F(DeckServerTest, AMessageOverTheLimitClosesTheConnectionWithoutAnAction) {
  ASSERT_EQ(open_and_read_first(1), kUnmutedFrame);
  // The padding alone is kMaxClientMessage bytes, so the whole JSON message exceeds the limit.
  std::string big = R"({"action":"toggle","pad":")" + std::string(kMaxClientMessage, 'x') + "\"}";
  peer->send_text(1, big);
  ASSERT_TRUE(peer->wait_for_event(1, "close"));
  EXPECT_EQ(peer->events_of(1, "close")[0]["code"], 1009);  // message too big
  ASSERT_TRUE(stdout_capture->wait_for_lines("WebSocket connection closed"));
  // The toggle inside the oversized message is never pushed.
  EXPECT_EQ(next_command(std::chrono::milliseconds(0)), std::nullopt);
}

TEST_F(DeckServerTest, TwoHundredClientsReceiveEveryBroadcastInOrder) {
  constexpr int kClients = 200;
  // The peer process opens clients 0 to 199 in one command.
  peer->command({{"op", "open_many"}, {"first", 0}, {"count", kClients}});
  ASSERT_TRUE(peer->wait_until([&](const auto& events) {
    std::size_t firsts = 0;
    // Counts message events across all clients. Once there are 200, every client has its first
    // frame.
    for (const auto& event : events) firsts += event.value("event", "") == "message";
    return firsts >= std::size_t(kClients);
  }));
  EXPECT_EQ(listed_clients(), std::size_t(kClients));
  const std::vector<bool> states = {true, false, true, true, false};
  // Broadcasts come from another thread. Joining before the wait guarantees all five were sent.
  std::thread broadcaster([&] {
    for (bool muted : states) broadcast_status(deck_server, muted);
  });
  broadcaster.join();
  std::vector<std::string> expected = {kUnmutedFrame};
  for (bool muted : states) expected.push_back(muted ? kMutedFrame : kUnmutedFrame);
  ASSERT_TRUE(peer->wait_until([&](const auto& events) {
    std::size_t count = 0;
    for (const auto& event : events) count += event.value("event", "") == "message";
    // 200 clients × 6 frames = 1200 messages expected in total.
    return count >= kClients * expected.size();
  }));
  // Each client must hold the first frame and the five broadcasts in exactly the order they were
  // sent.
  for (int id = 0; id < kClients; ++id) EXPECT_EQ(peer->messages(id), expected) << "client " << id;
}

TEST_F(DeckServerTest, ATakenPortGivesTheBindLineOnceAndTheRunTimeRunsOn) {
  // `address` is served by this fixture's server already.
  testing::spawn_server_task(*this, address);
  // The second task fails to bind on the address that is already served.
  ASSERT_TRUE(stderr_capture->wait_for_lines("Failed to bind WebSocket server: "));
  EXPECT_EQ(stderr_capture->lines(),
            std::vector<std::string>{"Failed to bind WebSocket server: Address already in use"});
  // The first server and the run-time go on.
  EXPECT_EQ(open_and_read_first(1), kUnmutedFrame);
  std::string other = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  EXPECT_TRUE(run_server_task(other));
  // Starting on a free address still works, and the earlier failure remains the only bind line.
  EXPECT_EQ(stderr_capture->lines_starting("Failed to bind").size(), 1u);
}

// Without AppState registered (a client during start-up), the connection ends at once.
class DeckServerBeforeAppStateTest : public testing::DeckFixture {};

TEST_F(DeckServerBeforeAppStateTest, AClientConnectingBeforeAppStateIsDroppedAndUnlistedByTheNextBroadcast) {
  std::string address = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  ASSERT_TRUE(run_server_task(address));
  WsPeer peer("ws://" + address + "/");
  peer.open(1);
  // With AppState missing, the connection is closed before any frame is sent.
  ASSERT_TRUE(peer.wait_for_event(1, "close"));
  EXPECT_TRUE(peer.messages(1).empty());
  ASSERT_TRUE(stderr_capture->wait_for_lines("state() called before manage() for tavu::AppState"));
  // Such a connection ends without the "connection closed" line and stays listed until a broadcast
  // removes it.
  EXPECT_TRUE(stdout_capture->lines_starting("WebSocket connection closed").empty());
  EXPECT_EQ(listed_clients(), 1u);
  broadcast_status(deck_server, true);
  EXPECT_EQ(listed_clients(), 0u);
}

// The handle owns the state, which owns the server: both go with the harness while the server
// runs and a client is connected, and the client's connection ends with them.
TEST(DeckServerLifetime, TheServerAndTheHandleGoWithTheHarnessWhileAClientIsConnected) {
  const std::string address = "127.0.0.1:" + std::to_string(testing::free_loopback_port());
  WsPeer peer("ws://" + address + "/");
  std::weak_ptr<framework::AppHandle> app;
  std::weak_ptr<DeckServer> server;
  {
    testing::AppStateHarness harness;
    harness.register_app_state();
    app = harness.app;
    server = harness.deck_server;
    testing::OutputCapture stdout_capture(1);
    testing::spawn_server_task(harness, address);
    const bool listening = stdout_capture.wait_for_lines("Stream Deck WebSocket server listening on: " + address);
    // Stdout is restored before the ASSERT, so an early exit does not leave it captured.
    stdout_capture.restore();
    ASSERT_TRUE(listening);
    peer.open(1);
    ASSERT_TRUE(peer.wait_for_event(1, "message"));
  }
  // Once the harness is gone, nothing else holds the handle or the server alive.
  EXPECT_TRUE(app.expired());
  EXPECT_TRUE(server.expired());
  // The connected client's connection is closed once the server is gone.
  EXPECT_TRUE(peer.wait_for_event(1, "close"));
}

}  // namespace
}  // namespace tavu::stream_deck

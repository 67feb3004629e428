#pragma once
// A stand-in for the Discord desktop client: listens on a Unix socket, answers the handshake
// with READY and every command with a reply of the same nonce, and records what it received.
// As Discord does, it refuses an activity whose "details" is shorter than 2 or longer than 128
// characters (counted in UTF-16 code units) with an ERROR reply.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavu::testing {

struct ReceivedFrame {
  int connection = 0;   // 1 for the first accepted connection, and so on
  int opcode = 0;       // -1: the peer closed the connection
  std::string payload;  // raw JSON text
  nlohmann::json body;  // parsed payload (null when it was not JSON)
};

// How commands are answered once they pass Discord's checks.
enum class CommandAnswer {
  reply,         // at once
  never,         // not at all: the connection stays open and silent
  ping_forever,  // a ping every few milliseconds instead of the reply, until the peer leaves
  drip,          // the reply one byte at a time, a fifth of a second apart
};

struct FakeDiscordOptions {
  std::optional<std::string> refuse_handshake = {};  // answer the handshake with a closing frame
  std::optional<std::string> fail_commands = {};     // answer every command with an ERROR reply
  bool chatty = false;                               // a ping and an unrelated dispatch before each answer
  CommandAnswer answer = CommandAnswer::reply;
};

class FakeDiscordServer {
 public:
  explicit FakeDiscordServer(std::filesystem::path socket_path, FakeDiscordOptions options = {});
  ~FakeDiscordServer();
  FakeDiscordServer(const FakeDiscordServer&) = delete;
  FakeDiscordServer& operator=(const FakeDiscordServer&) = delete;

  // Discord goes away: the listener and every connection are closed.
  void stop();

  std::vector<ReceivedFrame> received();
  // SET_ACTIVITY commands, in arrival order.
  std::vector<ReceivedFrame> activity_commands();
  // Waits (up to a generous limit) until `done` holds for what was received.
  bool wait_until(const std::function<bool(const std::vector<ReceivedFrame>&)>& done);
  // Waits until `count` commands have been answered (the answers wait in the client's socket).
  bool wait_for_answers(int count);

 private:
  void accept_loop();
  void serve(int fd, int connection);
  void answer_command(int fd, const nlohmann::json& body);
  void record(ReceivedFrame frame);

  std::filesystem::path path_;
  FakeDiscordOptions options_;
  int listener_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ReceivedFrame> received_;
  int answers_ = 0;
  std::vector<int> connections_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
  bool stopped_ = false;
};

// Counts of frames of one opcode.
int count_opcode(const std::vector<ReceivedFrame>& frames, int opcode);

}  // namespace tavu::testing

/*
 * Plays Discord's side of a Unix-socket connection for tests. The constructor binds the socket and
 * starts an acceptor thread, which gives each accepted connection a thread running serve. serve
 * reads frames made of an 8-byte little-endian header (opcode, then payload length) and a JSON
 * payload. It records each frame, answers handshakes with READY or a closing frame, and passes
 * commands to answer_command, all shaped by FakeDiscordOptions. The threads share received_,
 * answers_ and connections_ under mutex_, and changed_ wakes the wait_ methods after every record
 * or counted answer; stop shuts the sockets down so every thread ends, and the destructor joins
 * them.
 */
#include "fake_discord_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace tavu::testing {
namespace {

// Loops because recv may return fewer bytes than asked. It returns false on end of stream (0) or
// any error, which serve treats as the peer leaving.
bool read_exact(int fd, void* data, std::size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t got = ::recv(fd, bytes, size, 0);
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// Example: opcode 1 with payload "{}" gives 01 00 00 00, then 02 00 00 00, then the two payload
// bytes, 10 bytes in all.
std::string frame_bytes(uint32_t opcode, const std::string& payload) {
  std::string bytes;
  auto put = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  put(opcode);
  put(static_cast<uint32_t>(payload.size()));
  bytes += payload;
  return bytes;
}

bool write_frame(int fd, uint32_t opcode, const std::string& payload) {
  std::string bytes = frame_bytes(opcode, payload);
  // MSG_NOSIGNAL makes a write to a closed peer fail instead of raising SIGPIPE. The result is
  // true only when one send took every byte.
  return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

// UTF-16 code units of a UTF-8 text: one per sequence, two for the four-byte ones.
std::size_t utf16_length(const std::string& text) {
  std::size_t units = 0;
  for (unsigned char byte : text) {
    // Every byte that is not a continuation byte (10xxxxxx) starts a sequence. A lead byte of 0xf0
    // or more adds a second unit, so "ab" gives 2, a two-byte sequence gives 1 and a four-byte
    // sequence gives 2.
    if ((byte & 0xc0) != 0x80) ++units;
    if (byte >= 0xf0) ++units;
  }
  return units;
}

// Discord's refusal of an activity's "details", as its validator words it; none when it passes.
std::optional<std::string> details_refusal(const nlohmann::json& body) {
  // Taken by value with an empty object as default, so a body without args, or with args that are
  // not an object, yields no refusal.
  nlohmann::json args = body.value("args", nlohmann::json::object());
  if (!args.is_object() || !args.contains("activity") || !args["activity"].contains("details")) return std::nullopt;
  const auto& details = args["activity"]["details"];
  const std::string prefix = R"(child "activity" fails because [child "details" fails because ["details" )";
  // A details value that is present but not a string is refused with this wording, and null counts
  // as not a string.
  if (!details.is_string()) return prefix + R"(must be a string]])";
  // The limits count UTF-16 units. "a" has 1 and is refused as too short; 128 four-byte sequences
  // give 256 and are refused as too long.
  std::size_t length = utf16_length(details.get<std::string>());
  if (length < 2) return prefix + "length must be at least 2 characters long]]";
  if (length > 128) return prefix + "length must be less than or equal to 128 characters long]]";
  return std::nullopt;
}

// The top byte is widened to uint32_t before the 24-bit shift, so a byte of 0x80 or more does not
// land in the sign bit of int.
uint32_t le32(const unsigned char* b) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

}  // namespace

FakeDiscordServer::FakeDiscordServer(std::filesystem::path socket_path, FakeDiscordOptions options)
    : path_(std::move(socket_path)), options_(std::move(options)) {
  std::filesystem::create_directories(path_.parent_path());
  // A socket file left by an earlier run would make bind fail, so it is removed first.
  std::filesystem::remove(path_);
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most sizeof(sun_path) - 1 bytes into the zeroed address, so the path stays
  // terminated; a longer path is cut short.
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(listener_, 8) != 0) {
    throw std::runtime_error("fake Discord server cannot listen on " + path_.string());
  }
  // Started only after listen succeeded, so clients that connect early wait in the backlog of 8.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeDiscordServer::~FakeDiscordServer() {
  stop();
  // The acceptor is joined first: once it has returned, threads_ no longer grows.
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
}

void FakeDiscordServer::stop() {
  std::lock_guard lock(mutex_);
  if (stopped_) return;
  // Shutting the sockets down rather than closing them wakes the threads blocked in accept4 and
  // recv. The listener and each connection are then closed by the thread that uses it.
  stopped_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
  std::filesystem::remove(path_);
}

void FakeDiscordServer::accept_loop() {
  int next = 0;
  for (;;) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    // A connection accepted just as stop ran is closed unserved. After stop, the failing accept4
    // ends the loop as well.
    if (fd < 0 || stopped_) {
      if (fd >= 0) ::close(fd);
      ::close(listener_);
      return;
    }
    connections_.push_back(fd);
    // Registered in connections_ before its thread starts, so stop can reach it; connection ids
    // start at 1.
    threads_.emplace_back([this, fd, id = ++next] { serve(fd, id); });
  }
}

void FakeDiscordServer::serve(int fd, int connection) {
  for (;;) {
    unsigned char header[8];
    if (!read_exact(fd, header, sizeof(header))) break;
    // Bytes 4 to 7 of the header give the payload length. A length of 0 skips the second read.
    std::string payload(le32(header + 4), '\0');
    if (!payload.empty() && !read_exact(fd, payload.data(), payload.size())) break;
    int opcode = static_cast<int>(le32(header));
    // Parsed without exceptions; text that is not JSON is stored with a null body.
    auto body = nlohmann::json::parse(payload, nullptr, false);
    if (body.is_discarded()) body = nullptr;
    // Recorded before any answer is sent, so tests see a command even when its answer never comes.
    record({connection, opcode, payload, body});

    if (opcode == 2) break;  // closing frame
    // Frames of opcode 3 or 4 are only recorded. Other opcodes, and opcode-1 frames whose body is
    // not an object, get nothing beyond the chatty frames.
    if (opcode == 4 || opcode == 3) continue;
    if (options_.chatty) {
      write_frame(fd, 3, R"({"beat":7})");
      write_frame(fd, 1, R"({"cmd":"DISPATCH","evt":"ACTIVITY_JOIN","data":{},"nonce":null})");
    }
    if (opcode == 0) {
      if (options_.refuse_handshake) {
        // A refused handshake gets one opcode-2 frame carrying the configured message, and then
        // the connection ends.
        write_frame(fd, 2, nlohmann::json{{"code", 4000}, {"message", *options_.refuse_handshake}}.dump());
        break;
      }
      write_frame(
          fd, 1,
          R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1,"user":{"id":"1","username":"tester"}},"nonce":null})");
    } else if (opcode == 1 && body.is_object()) {
      answer_command(fd, body);
    }
  }
  {
    std::lock_guard lock(mutex_);
    // Removed and closed under the lock, so stop never shuts down a descriptor number that was
    // already closed here.
    std::erase(connections_, fd);
    ::close(fd);
  }
  // Opcode -1 marks the end of the connection, whether the peer left, sent a closing frame or was
  // refused.
  record({connection, -1, "", nullptr});
}

void FakeDiscordServer::answer_command(int fd, const nlohmann::json& body) {
  // The reply repeats the command name and the nonce; a body without a nonce gets a null one.
  nlohmann::json reply = {{"cmd", body.value("cmd", "")}, {"nonce", body.value("nonce", nlohmann::json())}};
  std::optional<std::string> refusal = details_refusal(body);
  int code = 4000;
  // A details refusal wins over fail_commands, and the two carry different codes.
  if (!refusal && options_.fail_commands) {
    refusal = options_.fail_commands;
    code = 4002;
  }
  if (refusal) {
    reply["evt"] = "ERROR";
    reply["data"] = {{"code", code}, {"message", *refusal}};
  } else {
    reply["evt"] = nullptr;
    // On success the data is the activity that was sent, or null when args carries none.
    reply["data"] = body.contains("args") ? body["args"].value("activity", nlohmann::json()) : nlohmann::json();
  }
  // A refusal is always answered at once, as Discord's validator does.
  CommandAnswer answer = refusal ? CommandAnswer::reply : options_.answer;
  switch (answer) {
    case CommandAnswer::reply:
      write_frame(fd, 1, reply.dump());
      break;
    case CommandAnswer::never:
      // Returns before counting: never, ping_forever and an interrupted drip add nothing to
      // answers_.
      return;
    case CommandAnswer::ping_forever:
      while (write_frame(fd, 3, R"({"beat":1})")) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      return;
    case CommandAnswer::drip:
      // Sends the frame one byte per send. For example, 8 header bytes and 40 payload bytes take
      // about 9.6 s; a failed send ends it uncounted.
      for (char byte : frame_bytes(1, reply.dump())) {
        if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
      break;
  }
  {
    std::lock_guard lock(mutex_);
    ++answers_;
  }
  changed_.notify_all();
}

void FakeDiscordServer::record(ReceivedFrame frame) {
  {
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(frame));
  }
  // Notified after unlocking, so woken waiters can take mutex_ at once.
  changed_.notify_all();
}

std::vector<ReceivedFrame> FakeDiscordServer::received() {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers read it without holding the lock.
  return received_;
}

std::vector<ReceivedFrame> FakeDiscordServer::activity_commands() {
  std::vector<ReceivedFrame> out;
  for (auto& frame : received()) {
    if (frame.opcode == 1 && frame.body.is_object() && frame.body.value("cmd", "") == "SET_ACTIVITY")
      out.push_back(frame);
  }
  return out;
}

bool FakeDiscordServer::wait_until(const std::function<bool(const std::vector<ReceivedFrame>&)>& done) {
  std::unique_lock lock(mutex_);
  // done runs with mutex_ held, so it must read only its argument: calling received or
  // activity_commands from it would lock mutex_ again. After 20 seconds the result is done's last
  // answer.
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return done(received_); });
}

bool FakeDiscordServer::wait_for_answers(int count) {
  std::unique_lock lock(mutex_);
  // The count covers answers from every connection together.
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answers_ >= count; });
}

int count_opcode(const std::vector<ReceivedFrame>& frames, int opcode) {
  int count = 0;
  // Each match adds 1 from the bool; opcode -1 counts closed connections.
  for (const auto& frame : frames) count += frame.opcode == opcode;
  return count;
}

}  // namespace tavu::testing

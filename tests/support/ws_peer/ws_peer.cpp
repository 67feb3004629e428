/*
 * Runs a Node WebSocket client script as a child process and talks to it over two pipes. The
 * constructor forks and execs node with the script and the URL. It keeps the write end of the
 * child's standard input for command and starts a reader thread on the child's standard output.
 * The reader splits that output into lines, parses each as JSON and appends it to events_ under
 * mutex_, notifying changed_. events, events_of, messages and both waits read that shared list.
 */
#include "support/ws_peer/ws_peer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace tavu::testing {
namespace {

// Standard base64 with '=' padding turns each three bytes into four characters. A one-byte tail
// gives two characters and "==", and a two-byte tail gives three characters and "=". Bytes are
// widened as unsigned, so values above 0x7F are not sign-extended.
std::string base64(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(n >> shift) & 63];
  }
  if (i < bytes.size()) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace

WsPeer::WsPeer(const std::string& url) {
  int to_child[2];
  int from_child[2];
  // Both pipes are close-on-exec, so their original descriptors close at exec while the dup2
  // copies on 0 and 1 stay open in the child.
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(to_child[0], 0);
    ::dup2(from_child[1], 1);
    // Standard error goes to /dev/null, which keeps the script's diagnostics out of the test
    // output.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::execlp("node", "node", TAVU_WS_PEER_SCRIPT, url.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  stdin_fd_ = to_child[1];
  // The read end moves into the reader thread, which closes it once the child's output ends.
  reader_ = std::thread([this, fd = from_child[0]] { read_events(fd); });
}

// Closing standard input gives the script its chance to end; SIGTERM follows regardless. waitpid
// reaps the child, so its output closes and the reader thread can be joined.
WsPeer::~WsPeer() {
  ::close(stdin_fd_);  // the script exits when its input ends
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
  reader_.join();
}

void WsPeer::command(const nlohmann::json& command) {
  std::string line = command.dump() + "\n";
  std::size_t written = 0;
  // Loops because write may accept only part of the line; a return of 0 or an error means the
  // child's input is gone.
  while (written < line.size()) {
    ssize_t n = ::write(stdin_fd_, line.data() + written, line.size() - written);
    if (n <= 0) throw std::runtime_error("the ws peer has gone");
    written += static_cast<std::size_t>(n);
  }
}

void WsPeer::send_binary(int id, const std::string& bytes) {
  command({{"op", "send_binary"}, {"id", id}, {"base64", base64(bytes)}});
}

void WsPeer::read_events(int fd) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof(chunk));
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      // Parsing without exceptions stores a malformed line as a discarded JSON value. events
      // returns it as is, but the filters skip it because it is not an object.
      auto event = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
      }
      // Waiters are notified outside the lock after each line, so they recheck their condition
      // once per event.
      changed_.notify_all();
    }
  }
  ::close(fd);
}

std::vector<nlohmann::json> WsPeer::events() {
  std::lock_guard lock(mutex_);
  return events_;
}

// Events without an id or event field count as id -1 and an empty name, so they never match a
// non-negative id.
std::vector<nlohmann::json> WsPeer::events_of(int id, const std::string& name) {
  std::vector<nlohmann::json> out;
  for (auto& event : events()) {
    if (event.is_object() && event.value("id", -1) == id && event.value("event", "") == name) out.push_back(event);
  }
  return out;
}

std::vector<std::string> WsPeer::messages(int id) {
  std::vector<std::string> out;
  // Every message event must carry a string data field; a missing or non-string one makes get
  // throw.
  for (auto& event : events_of(id, "message")) out.push_back(event["data"].get<std::string>());
  return out;
}

bool WsPeer::wait_until(const std::function<bool(const std::vector<nlohmann::json>&)>& done) {
  std::unique_lock lock(mutex_);
  // Waits at most 30 seconds and returns false on timeout. The predicate runs with mutex_ held, so
  // done must not call events or any other member that locks it.
  return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done(events_); });
}

// Matching events are counted afresh on each check, so count 2 waits for two such events in total,
// including any that arrived before the call.
bool WsPeer::wait_for_event(int id, const std::string& name, std::size_t count) {
  return wait_until([&](const std::vector<nlohmann::json>& events) {
    std::size_t seen = 0;
    for (const auto& event : events) {
      seen += event.is_object() && event.value("id", -1) == id && event.value("event", "") == name;
    }
    return seen >= count;
  });
}

}  // namespace tavu::testing

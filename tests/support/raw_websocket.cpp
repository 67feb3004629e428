/*
 * Speaks the client side of WebSocket by hand over a loopback socket. upgrade sends a fixed HTTP
 * request and reads up to the end of the reply's header, and next_text then cuts server frames out
 * of pending_, the buffer that fill appends each read to. Bytes read past a header or a frame stay
 * in pending_ for the next call. fill is the only reader; it marks closed_ on end of file or
 * reset, and closed_by_server reads until fill fails.
 */
#include "support/raw_websocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "support/loopback.h"

namespace tavu::testing {
namespace {

constexpr const char* kUpgradeRequest =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";

bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

RawWebSocket::RawWebSocket(int port, int receive_buffer, std::chrono::seconds read_limit)
    : fd_(connect_loopback(port, read_limit, receive_buffer)) {}

RawWebSocket::~RawWebSocket() {
  if (fd_ >= 0) ::close(fd_);
}

bool RawWebSocket::fill() {
  if (closed_) return false;
  char chunk[65536];
  ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
  // A read that ends at the time limit returns false without setting closed_, which lets
  // closed_by_server tell a closing server from a silent one.
  if (n == 0 || (n < 0 && errno == ECONNRESET)) closed_ = true;
  if (n <= 0) return false;
  pending_.append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool RawWebSocket::upgrade() {
  if (fd_ < 0 || !send_all(fd_, kUpgradeRequest)) return false;
  std::size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!fill()) return false;
  }
  // Only the status line is checked; bytes after the blank line, such as a first frame, stay in
  // pending_.
  bool switched = pending_.rfind("HTTP/1.1 101", 0) == 0;
  pending_.erase(0, end + 4);
  return switched;
}

std::optional<std::string> RawWebSocket::next_text() {
  for (;;) {
    // Server frames are unmasked: two header bytes, then 2 or 8 more for a longer payload.
    if (pending_.size() >= 2) {
      auto byte = [&](std::size_t i) { return static_cast<uint8_t>(pending_[i]); };
      uint64_t length = byte(1) & 0x7f;
      std::size_t header = 2;
      // For example, a second byte of 0x7e gives 126, so the header is 4 bytes and bytes 0x01 0x00
      // after it give a length of 256; 127 takes 8 length bytes.
      if (length >= 126) header += length == 126 ? 2 : 8;
      if (pending_.size() >= header) {
        if (header > 2) {
          length = 0;
          for (std::size_t i = 2; i < header; ++i) length = length << 8 | byte(i);
        }
        if (pending_.size() >= header + length) {
          int opcode = byte(0) & 0x0f;
          std::string payload = pending_.substr(header, length);
          pending_.erase(0, header + length);
          if (opcode == 0x8) {  // close
            // The code is the payload's first two bytes, high byte first; 1005 when the frame
            // carries none.
            close_code_ = payload.size() >= 2 ? (uint8_t(payload[0]) << 8 | uint8_t(payload[1])) : 1005;
            return std::nullopt;
          }
          if (opcode == 0x1) return payload;
          continue;  // pings and the like
        }
      }
    }
    if (!fill()) return std::nullopt;
  }
}

bool RawWebSocket::send_text(const std::string& text) {
  std::string frame;
  // 0x81 is a final frame with the text opcode.
  frame += static_cast<char>(0x81);
  const uint8_t mask = 0x80;
  if (text.size() < 126) {
    // Client frames must carry the mask bit; a text of 126 bytes or more takes a two-byte length.
    frame += static_cast<char>(mask | text.size());
  } else {
    frame += static_cast<char>(mask | 126);
    frame += static_cast<char>(text.size() >> 8);
    frame += static_cast<char>(text.size() & 0xff);
  }
  frame += std::string(4, '\0');  // a mask of zeros leaves the payload as it is
  frame += text;
  return send_bytes(frame);
}

bool RawWebSocket::send_bytes(const std::string& bytes) { return send_all(fd_, bytes); }

// shutdown rather than close keeps fd_ valid for the destructor while waking a recv blocked on it.
void RawWebSocket::shut_down() { ::shutdown(fd_, SHUT_RDWR); }

bool RawWebSocket::closed_by_server() {
  while (fill()) {
  }
  return closed_;
}

}  // namespace tavu::testing

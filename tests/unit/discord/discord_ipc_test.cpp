/*
 * Tests the Discord local IPC layer. It covers how frames are encoded and read over an in-memory
 * channel, the socket paths that are tried, deadlines on a real Unix socket, the JSON of the muted
 * activity, and the build settings. BytesChannel replays a fixed string through the IpcChannel
 * interface, so read_ipc_frame can be driven without a socket. le builds the four-byte
 * little-endian words that each frame starts with. EnvVars and SilentListener change process
 * environment variables for one test and undo them in their destructors, so ipc_channel_candidates
 * and open_ipc_channel see a controlled XDG_RUNTIME_DIR.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "integrations/discord/discord_activity.h"
#include "integrations/discord/discord_ipc_client.h"
#include "integrations/discord/discord_settings.h"
#include "integrations/discord/ipc_channel.h"
#include "support/test_home.h"

namespace tavu::discord {
namespace {

// Reads from a fixed byte string.
class BytesChannel : public IpcChannel {
 public:
  explicit BytesChannel(std::string bytes) : bytes_(std::move(bytes)) {}
  // Every write fails with an error; this channel only supplies bytes to a reader.
  Status write_all(const void*, std::size_t, Deadline) override { return make_error("read only"); }
  Status read_exact(void* data, std::size_t size, Deadline) override {
    // A read that asks for more than remains fails without consuming anything. offset_ only grows
    // by a size that fit, so it never exceeds bytes_.size() and the subtraction cannot wrap.
    if (bytes_.size() - offset_ < size) return make_error("Discord closed the connection");
    std::memcpy(data, bytes_.data() + offset_, size);
    offset_ += size;
    return {};
  }

 private:
  std::string bytes_;
  // Count of bytes already handed out; the next read starts here.
  std::size_t offset_ = 0;
};

// Splits v least significant byte first: le(300) gives 0x2C, 0x01, 0, 0.
std::string le(uint32_t v) {
  return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}

TEST(IpcFrame, OpcodeAndLengthAreLittleEndianBeforeThePayload) {
  // A frame is the opcode word, then the payload length word, then the payload. Here frame encodes
  // as 1 and handshake as 0, and an empty payload leaves just the two words.
  EXPECT_EQ(encode_ipc_frame(IpcOpcode::frame, "{}"), le(1) + le(2) + "{}");
  EXPECT_EQ(encode_ipc_frame(IpcOpcode::handshake, ""), le(0) + le(0));
  std::string large(300, 'x');
  // 300 is 0x012C, so the length word reads 0x2C, 0x01, 0, 0 and checks that the second byte is
  // written; the leading word 2 is the close opcode.
  EXPECT_EQ(encode_ipc_frame(IpcOpcode::close, large), std::string("\x02\0\0\0\x2c\x01\0\0", 8) + large);
}

TEST(IpcFrame, ReadingTableOfCases) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> payload;  // none: an error
  };
  // Bytes after the payload stay unread, and a zero length gives an empty payload. A header cut to
  // three bytes, a payload shorter than its length, and a length one over kMaxIpcFrameSize each
  // give an error.
  const std::vector<Case> cases = {
      {"whole frame", le(1) + le(5) + "hello" + "rest", "hello"},
      {"empty payload", le(3) + le(0), ""},
      {"short header", std::string("\x01\0\0", 3), std::nullopt},
      {"short payload", le(1) + le(10) + "abc", std::nullopt},
      {"over the size limit", le(1) + le(kMaxIpcFrameSize + 1), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh channel per case, so every read starts at offset zero.
    BytesChannel channel(c.bytes);
    // Deadline::max() because BytesChannel ignores the deadline it is given.
    auto frame = read_ipc_frame(channel, Deadline::max());
    // ASSERT, so a failed read is never dereferenced below.
    ASSERT_EQ(frame.ok(), c.payload.has_value());
    if (c.payload) {
      EXPECT_EQ(frame->payload, *c.payload);
    }
  }
}

TEST(IpcFrame, RoundTripKeepsTheOpcode) {
  // Encoding and then reading the same bytes back must give the opcode and payload unchanged.
  BytesChannel channel(encode_ipc_frame(IpcOpcode::pong, "{\"a\":1}"));
  auto frame = read_ipc_frame(channel, Deadline::max());
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->opcode, IpcOpcode::pong);
  EXPECT_EQ(frame->payload, "{\"a\":1}");
}

// Records each variable's earlier value before changing it and restores them in reverse order on
// destruction, so a variable set twice ends at its value from before the first set.
class EnvVars {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // A null getenv result is kept as nullopt, so restoring unsets the variable rather than
    // setting it empty.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    // A null value unsets the variable instead of setting it.
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvVars() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->second ? setenv(it->first, it->second->c_str(), 1) : unsetenv(it->first);
    }
  }

 private:
  // Names are kept as the caller's pointers, so they must outlive this object; string literals do.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(IpcChannelCandidates, RuntimeThenTemporaryFoldersEachWithTheSandboxFoldersAndTenNumbers) {
  EnvVars env;
  // TEMP is unset and the other three are set, giving the folders the runtime folder, /var/tmp/
  // and /tmp. The trailing slash of /var/tmp/ is not doubled in the paths.
  env.set("XDG_RUNTIME_DIR", "/run/user/1000");
  env.set("TMPDIR", "/var/tmp/");
  env.set("TMP", "/tmp");
  env.set("TEMP", nullptr);
  auto candidates = ipc_channel_candidates();
  ASSERT_EQ(candidates.size(), 3u * 3u * 10u);  // three distinct folders, three places, ten numbers
  EXPECT_EQ(candidates[0], "/run/user/1000/discord-ipc-0");
  EXPECT_EQ(candidates[9], "/run/user/1000/discord-ipc-9");
  EXPECT_EQ(candidates[10], "/run/user/1000/app/com.discordapp.Discord/discord-ipc-0");
  EXPECT_EQ(candidates[20], "/run/user/1000/snap.discord/discord-ipc-0");
  // Each folder takes 30 slots: itself, then two sandbox subfolders, each with numbers 0 to 9. So
  // /var/tmp/ starts at 30 and /tmp at 60, and the list ends on /tmp's second subfolder, number 9.
  EXPECT_EQ(candidates[30], "/var/tmp/discord-ipc-0");
  EXPECT_EQ(candidates[60], "/tmp/discord-ipc-0");
  EXPECT_EQ(candidates.back(), "/tmp/snap.discord/discord-ipc-9");
}

TEST(IpcChannelCandidates, WithoutVariablesOnlyTmp) {
  EnvVars env;
  // With none of the four variables set, /tmp is still tried as the only folder.
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) env.set(name, nullptr);
  auto candidates = ipc_channel_candidates();
  // 1 folder × 3 places × 10 numbers = 30.
  ASSERT_EQ(candidates.size(), 30u);
  EXPECT_EQ(candidates.front(), "/tmp/discord-ipc-0");
}

// A listener at discord-ipc-0 of a temporary runtime folder that accepts (through its backlog)
// and then never reads or writes.
class SilentListener {
 public:
  SilentListener() {
    // env_ is a member, so the variable is restored when the listener is destroyed; members go in
    // reverse order, env_ before folder_.
    env_.set("XDG_RUNTIME_DIR", folder_.path().c_str());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (folder_.path() / "discord-ipc-0").string();
    // The address was zero-initialised and strncpy copies at most one byte less than sun_path, so
    // a long path is cut but stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    // bound_ stays false if bind or listen fails. A backlog of 4 lets the client's connect
    // complete without any accept call.
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::listen(fd_, 4) == 0;
  }
  // Closes only the listening socket; the client end belongs to the channel under test.
  ~SilentListener() { ::close(fd_); }
  bool bound() const { return bound_; }

 private:
  testing::TempDir folder_;
  EnvVars env_;
  int fd_ = -1;
  bool bound_ = false;
};

TEST(PosixIpcChannel, ReadsAndWritesToAPeerThatNeverAnswersEndAtTheDeadline) {
  SilentListener listener;
  ASSERT_TRUE(listener.bound());
  // Connects through the backlog; nothing on the other side ever reads or writes.
  auto channel = open_ipc_channel();
  ASSERT_TRUE(channel.ok()) << channel.error();
  // Each call gives a fresh deadline 200 ms ahead, so the write gets its own full wait after the
  // read has timed out.
  auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(200); };

  char byte = 0;
  // No data is ever sent, so a one-byte read can only end at the deadline, reported as
  // kIpcTimedOut.
  auto read = (*channel)->read_exact(&byte, 1, soon());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), kIpcTimedOut);

  // More than the socket buffers hold: the write waits for a reader that never comes.
  std::string lots(16 << 20, 'x');
  // 16 << 20 is 16 MiB.
  auto written = (*channel)->write_all(lots.data(), lots.size(), soon());
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), kIpcTimedOut);
}

// Details under two units are dropped, and longer text is cut to 128 UTF-16 units, where a
// four-byte character counts as two. For example, 65 such characters become 64. With 127 'z' plus
// one such character the total would be 129 units, so the whole character is dropped rather than
// split.
TEST(MutedActivity, DetailsOnlyWithinDiscordsLengthsCutOnACharacterBoundary) {
  const std::string a_umlaut = "\xc3\xa4";
  const std::string microphone = "\xf0\x9f\x8e\x99";  // two UTF-16 code units
  auto repeat = [](const std::string& piece, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += piece;
    return out;
  };
  struct Case {
    const char* name;
    std::string details;
    std::optional<std::string> sent;  // none: no "details"
  };
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt},
      {"one character", "x", std::nullopt},
      {"one two-byte character", a_umlaut, std::nullopt},
      {"two characters", "ab", "ab"},
      {"one character beyond the BMP", microphone, microphone},
      {"128 characters", std::string(128, 'y'), std::string(128, 'y')},
      {"129 characters", std::string(129, 'y'), std::string(128, 'y')},
      {"130 two-byte characters", repeat(a_umlaut, 130), repeat(a_umlaut, 128)},
      {"a four-byte character across the limit", std::string(127, 'z') + microphone, std::string(127, 'z')},
      {"65 characters beyond the BMP", repeat(microphone, 65), repeat(microphone, 64)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No start time, so only the handling of details varies here.
    auto activity = muted_activity(c.details, std::nullopt);
    if (c.sent) {
      // value() with a fallback, so a missing key shows as (none) in the failure message instead
      // of throwing.
      EXPECT_EQ(activity.value("details", std::string("(none)")), *c.sent);
    } else {
      EXPECT_FALSE(activity.contains("details"));
    }
  }
}

TEST(MutedActivity, FieldsInOrderAndTimestampsOnlyWithAStartTime) {
  const std::string tail =
      std::string(R"("assets":{"large_image":"icon","large_text":"Tavu","small_image":"mic_off",)") +
      R"("small_text":"Muted"},"buttons":[{"label":"Download Tavu","url":")" + DOWNLOAD_PAGE_URL + R"("}]})";
  // The exact dump pins the key order: state first, then details or timestamps, then assets and
  // buttons. Empty details drop the details key, and a start time adds timestamps.start.
  EXPECT_EQ(muted_activity("Quiet", std::nullopt).dump(), R"({"state":"Muted","details":"Quiet",)" + tail);
  EXPECT_EQ(muted_activity("", 1700000000).dump(), R"({"state":"Muted","timestamps":{"start":1700000000},)" + tail);
}

TEST(DiscordSettings, AppIdIsNineteenDecimalDigits) {
  std::string id = DISCORD_APP_ID;
  EXPECT_EQ(id.size(), 19u);
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(std::string(DOWNLOAD_PAGE_URL).rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace tavu::discord

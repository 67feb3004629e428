#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "integrations/discord/discord_activity.h"
#include "integrations/discord/discord_ipc_client.h"
#include "integrations/discord/discord_settings.h"
#include "integrations/discord/ipc_channel.h"

namespace tavu::discord {
namespace {

// Reads from a fixed byte string.
class BytesChannel : public IpcChannel {
 public:
  explicit BytesChannel(std::string bytes) : bytes_(std::move(bytes)) {}
  Status write_all(const void*, std::size_t) override { return make_error("read only"); }
  Status read_exact(void* data, std::size_t size) override {
    if (bytes_.size() - offset_ < size) return make_error("Discord closed the connection");
    std::memcpy(data, bytes_.data() + offset_, size);
    offset_ += size;
    return {};
  }

 private:
  std::string bytes_;
  std::size_t offset_ = 0;
};

std::string le(uint32_t v) {
  return {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char((v >> 24) & 0xff)};
}

TEST(IpcFrame, OpcodeAndLengthAreLittleEndianBeforeThePayload) {
  EXPECT_EQ(encode_ipc_frame(IpcOpcode::frame, "{}"), le(1) + le(2) + "{}");
  EXPECT_EQ(encode_ipc_frame(IpcOpcode::handshake, ""), le(0) + le(0));
  std::string large(300, 'x');
  EXPECT_EQ(encode_ipc_frame(IpcOpcode::close, large), std::string("\x02\0\0\0\x2c\x01\0\0", 8) + large);
}

TEST(IpcFrame, ReadingTableOfCases) {
  struct Case {
    const char* name;
    std::string bytes;
    std::optional<std::string> payload;  // none: an error
  };
  const std::vector<Case> cases = {
      {"whole frame", le(1) + le(5) + "hello" + "rest", "hello"},
      {"empty payload", le(3) + le(0), ""},
      {"short header", std::string("\x01\0\0", 3), std::nullopt},
      {"short payload", le(1) + le(10) + "abc", std::nullopt},
      {"over the size limit", le(1) + le(kMaxIpcFrameSize + 1), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BytesChannel channel(c.bytes);
    auto frame = read_ipc_frame(channel);
    ASSERT_EQ(frame.ok(), c.payload.has_value());
    if (c.payload) {
      EXPECT_EQ(frame->payload, *c.payload);
    }
  }
}

TEST(IpcFrame, RoundTripKeepsTheOpcode) {
  BytesChannel channel(encode_ipc_frame(IpcOpcode::pong, "{\"a\":1}"));
  auto frame = read_ipc_frame(channel);
  ASSERT_TRUE(frame.ok());
  EXPECT_EQ(frame->opcode, IpcOpcode::pong);
  EXPECT_EQ(frame->payload, "{\"a\":1}");
}

class EnvVars {
 public:
  void set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  ~EnvVars() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      it->second ? setenv(it->first, it->second->c_str(), 1) : unsetenv(it->first);
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(IpcChannelCandidates, RuntimeThenTemporaryFoldersEachWithTheSandboxFoldersAndTenNumbers) {
  EnvVars env;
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
  EXPECT_EQ(candidates[30], "/var/tmp/discord-ipc-0");
  EXPECT_EQ(candidates[60], "/tmp/discord-ipc-0");
  EXPECT_EQ(candidates.back(), "/tmp/snap.discord/discord-ipc-9");
}

TEST(IpcChannelCandidates, WithoutVariablesOnlyTmp) {
  EnvVars env;
  for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) env.set(name, nullptr);
  auto candidates = ipc_channel_candidates();
  ASSERT_EQ(candidates.size(), 30u);
  EXPECT_EQ(candidates.front(), "/tmp/discord-ipc-0");
}

TEST(MutedActivity, FieldsInOrderAndTimestampsOnlyWithAStartTime) {
  const std::string tail = std::string(R"("assets":{"large_image":"icon","large_text":"Tavu","small_image":"mic_off",)") +
                           R"("small_text":"Muted"},"buttons":[{"label":"Download Tavu","url":")" +
                           DOWNLOAD_PAGE_URL + R"("}]})";
  EXPECT_EQ(muted_activity("Quiet", std::nullopt).dump(), R"({"state":"Muted","details":"Quiet",)" + tail);
  EXPECT_EQ(muted_activity("", 1700000000).dump(),
            R"({"state":"Muted","details":"","timestamps":{"start":1700000000},)" + tail);
}

TEST(DiscordSettings, AppIdIsNineteenDecimalDigits) {
  std::string id = DISCORD_APP_ID;
  EXPECT_EQ(id.size(), 19u);
  EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(std::string(DOWNLOAD_PAGE_URL).rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace tavu::discord

/*
 * Integration tests for the Discord presence worker, run against a fake Discord IPC server
 * listening on a Unix socket inside a temporary folder. Each fixture test runs the worker on its
 * own thread, feeds it commands through the channel sender, then closes the channel and compares
 * the worker's "[Discord]" log lines and the frames the fake server received. SocketFolder points
 * the socket search variables at the test folder for as long as the fixture lives. The tests cover
 * connecting and failing to connect, reconnecting on mute, losing the connection, refused
 * commands, payload content, socket discovery, slow or hostile peers and a listener owned by
 * another user.
 */
#include "integrations/discord/discord_worker.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "fake_discord_server.h"
#include "integrations/discord/discord_settings.h"
#include "integrations/discord/ipc_channel.h"
#include "support/output_capture.h"
#include "support/test_home.h"

namespace tavu::discord {
namespace {

using testing::FakeDiscordOptions;
using testing::FakeDiscordServer;
using testing::OutputCapture;
using testing::ReceivedFrame;
using Lines = std::vector<std::string>;

// The fixture tests expect this line on every clear, including the first one right after a
// successful connect, not only when an unmute arrives.
constexpr const char* kCleared = "[Discord] Unmuted, clearing activity to allow other apps.";

// Unix time in whole seconds from the system clock, on the same scale as the activity's
// "timestamps.start", so the tests can bracket a start time between two readings.
int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Builds the log line expected when a muted activity is sent with the given details text.
std::string updating(const std::string& details) {
  return "[Discord] Updating presence: State='Muted', Details='" + details + "'";
}

// Points the socket search at a folder of the test; the variables are put back afterwards.
class SocketFolder {
 public:
  // For each of the two variables, records the current value or its absence before overwriting it
  // with the test folder, so the destructor can tell a variable to restore from one to remove.
  explicit SocketFolder(const std::filesystem::path& folder) {
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      setenv(name, folder.c_str(), 1);
    }
  }
  // Puts back each saved value, or unsets the variable if it was absent before, so later tests see
  // the environment as it was.
  ~SocketFolder() {
    for (const auto& [name, value] : saved_) {
      value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    }
  }

 private:
  // The names are string literals with static storage, so keeping the raw pointers is enough.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// The worker on a thread of the test, its standard output captured. finish() closes the
// channel, waits for the worker to end and gives every line it wrote.
class DiscordWorkerTest : public ::testing::Test {
 protected:
  // The channel is made before the worker starts so the fixture keeps the only sender. Output
  // capture starts before the thread, so nothing the worker prints is lost.
  void SetUp() override {
    auto [tx, rx] = make_channel<DiscordCommand>();
    sender_.emplace(std::move(tx));
    output_ = std::make_unique<OutputCapture>(1);
    worker_ = std::thread([rx = std::move(rx)]() mutable { discord_worker(std::move(rx)); });
  }
  // Joining is needed here: destroying a std::thread that is still joinable terminates the
  // program. Tests that already called finish() leave nothing to join.
  void TearDown() override {
    if (worker_.joinable()) finish();
  }

  std::filesystem::path socket_path(const std::string& relative = "discord-ipc-0") {
    return runtime_.path() / relative;
  }
  std::unique_ptr<FakeDiscordServer> start_discord(FakeDiscordOptions options = {}) {
    return std::make_unique<FakeDiscordServer>(socket_path(), std::move(options));
  }

  // A fatal assertion inside this helper only returns from the helper; the test itself carries on.
  void send(DiscordCommand command) { ASSERT_TRUE(sender_->send(std::move(command))); }
  bool wait_for(const std::string& prefix, std::size_t count = 1) { return output_->wait_for_lines(prefix, count); }

  // Dropping the only sender closes the channel, which is what makes the worker return. The join
  // comes before restore() so every line the worker wrote is captured before reading them back.
  Lines finish() {
    sender_.reset();
    worker_.join();
    output_->restore();
    return output_->lines_starting("[Discord]");
  }

  void lose_connection_on_update(bool muted, const Lines& lost);

  testing::TempDir runtime_;
  // Declared after runtime_ so the folder exists when the environment is redirected, and it is
  // restored only after the worker thread has been joined.
  SocketFolder socket_folder_{runtime_.path()};
  std::optional<DiscordSender> sender_;
  std::unique_ptr<OutputCapture> output_;
  std::thread worker_;
};

// Counts opcode-1 frames whose "cmd" is SET_ACTIVITY; a frame without "cmd" counts as "" and is
// skipped. True once at least count such frames arrived.
bool has_activity_count(const std::vector<ReceivedFrame>& frames, std::size_t count) {
  std::size_t n = 0;
  for (const auto& frame : frames) n += frame.opcode == 1 && frame.body.value("cmd", "") == "SET_ACTIVITY";
  return n >= count;
}

// The repeated switch-on neither reconnects nor logs, and a custom status while unmuted is only
// stored, so the whole run produces one connect, one clear and nothing else.
TEST_F(DiscordWorkerTest, StartUpWhileDiscordRunsClearsTheActivityAndIgnoresTheDuplicates) {
  auto discord = start_discord();
  send(SetPresenceEnabled{true});
  send(SetPresenceEnabled{true});
  send(SetCustomStatus{"Saved text"});
  Lines lines = finish();
  EXPECT_EQ(lines, (Lines{"[Discord] Connecting...", "[Discord] Connected!", kCleared}));

  // The server sees the channel close only after finish() drops the worker's client, so the frame
  // list is read only once that pseudo-frame appears.
  ASSERT_TRUE(discord->wait_until([](auto& frames) { return testing::count_opcode(frames, -1) == 1; }));
  auto frames = discord->received();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].opcode, 0);
  EXPECT_EQ(frames[0].body, (nlohmann::json{{"v", 1}, {"client_id", DISCORD_APP_ID}}));
  EXPECT_EQ(frames[1].opcode, 1);
  EXPECT_EQ(frames[1].body["cmd"], "SET_ACTIVITY");
  EXPECT_EQ(frames[1].body["args"], (nlohmann::json{{"pid", ::getpid()}}));  // no activity
  EXPECT_TRUE(frames[1].body["nonce"].is_string());
  EXPECT_EQ(frames[2].opcode, -1);  // the channel closed: dropped without a closing frame
}

// Counting the expected lines: each of the two switch-ons and each of the two mutes gives two
// lines; the unmute, the custom status, the switch-off while unconnected and the mute while
// switched off print nothing, giving 8.
TEST_F(DiscordWorkerTest, WithoutDiscordEverySwitchOnAndMuteTriesOnceAndUnmutesDoNothing) {
  send(SetPresenceEnabled{true});
  send(SetPresenceEnabled{true});
  send(SetMuted{true});
  send(SetMuted{true});
  send(SetMuted{false});
  send(SetCustomStatus{"text"});
  send(SetPresenceEnabled{false});
  send(SetMuted{true});
  Lines lines = finish();
  // Comparing lines[3] with lines[1] shows both failed attempts report the same error text.
  ASSERT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  const std::string failed = "[Discord] Failed to connect: ";
  EXPECT_EQ(lines[0], "[Discord] Connecting...");
  EXPECT_EQ(lines[1].substr(0, failed.size()), failed);
  EXPECT_GT(lines[1].size(), failed.size());  // the error text follows
  EXPECT_EQ(lines[2], "[Discord] Connecting...");
  EXPECT_EQ(lines[3], lines[1]);
  EXPECT_EQ(Lines(lines.begin() + 4, lines.end()),
            (Lines{"[Discord] Reconnecting on mute...", "[Discord] Failed to reconnect.",
                   "[Discord] Reconnecting on mute...", "[Discord] Failed to reconnect."}));
}

// One connection is shown being closed with the closing frame (opcode 2), a second switch-off
// being ignored, and a mute recorded while off being shown at once when presence is switched back
// on.
TEST_F(DiscordWorkerTest, SwitchingOffWhileConnectedSendsTheClosingFrameAndWhileDisconnectedNothing) {
  auto discord = start_discord();
  send(SetPresenceEnabled{true});
  send(SetMuted{true});
  send(SetPresenceEnabled{false});
  send(SetPresenceEnabled{false});
  send(SetMuted{true});  // switched off: only recorded
  // Waiting for both the log line and the closing frame makes sure the first connection has fully
  // ended before the reconnect starts.
  ASSERT_TRUE(wait_for("[Discord] Disconnecting..."));
  ASSERT_TRUE(discord->wait_until([](auto& frames) { return testing::count_opcode(frames, 2) == 1; }));
  send(SetPresenceEnabled{true});  // the recorded mute shows at once
  Lines lines = finish();
  EXPECT_EQ(lines,
            (Lines{"[Discord] Connecting...", "[Discord] Connected!", kCleared, updating("Silence is golden"),
                   "[Discord] Activity set successfully!", "[Discord] Disconnecting...", "[Discord] Connecting...",
                   "[Discord] Connected!", updating("Silence is golden"), "[Discord] Activity set successfully!"}));
  // Three activity commands: the clear after the first connect, the mute with a start time, and
  // the mute shown on reconnect without one; the reconnect sends no clear first.
  auto activities = discord->activity_commands();
  ASSERT_EQ(activities.size(), 3u);
  EXPECT_TRUE(activities[1].body["args"]["activity"].contains("timestamps"));
  // Switching off dropped the start time; the mute recorded while off took none.
  EXPECT_FALSE(activities[2].body["args"]["activity"].contains("timestamps"));
}

// The first two log lines (connecting and the failure) are skipped in the comparison; the mute is
// what finds the now-running server.
TEST_F(DiscordWorkerTest, AMuteReconnectsAfterAFailedStartAndShowsTheActivityWithAStartTime) {
  send(SetPresenceEnabled{true});
  ASSERT_TRUE(wait_for("[Discord] Failed to connect: "));
  auto discord = start_discord();
  int64_t before = now_seconds();
  send(SetMuted{true});
  ASSERT_TRUE(discord->wait_until([](auto& frames) { return has_activity_count(frames, 1); }));
  int64_t after = now_seconds();
  send(SetMuted{false});  // connected now: clears
  Lines lines = finish();
  // After a mute reconnect the worker logs "Reconnected!" instead of "Connected!" and shows the
  // muted activity directly, with no clear in between.
  EXPECT_EQ(Lines(lines.begin() + 2, lines.end()),
            (Lines{"[Discord] Reconnecting on mute...", "[Discord] Reconnected!", updating("Silence is golden"),
                   "[Discord] Activity set successfully!", kCleared}));
  auto activities = discord->activity_commands();
  ASSERT_EQ(activities.size(), 2u);
  int64_t start = activities[0].body["args"]["activity"]["timestamps"]["start"].get<int64_t>();
  EXPECT_GE(start, before);
  EXPECT_LE(start, after);
  EXPECT_FALSE(activities[1].body["args"].contains("activity"));
}

// Discord goes away while connected; the next update of `muted` finds out.
void DiscordWorkerTest::lose_connection_on_update(bool muted, const Lines& lost) {
  // Used with muted=true, only the initial clear is answered before the server goes away and the
  // mute update fails; with muted=false, the clear and the first mute are answered and the
  // unmute's clear fails.
  auto discord = start_discord();
  send(SetPresenceEnabled{true});
  if (!muted) send(SetMuted{true});
  // Waiting for the answers makes sure the connection was healthy up to this point, so the loss is
  // found by the next update and not by an earlier command.
  ASSERT_TRUE(discord->wait_for_answers(muted ? 1 : 2));
  discord.reset();
  send(SetMuted{muted});
  send(SetMuted{false});  // disconnected: an unmute never reconnects
  ASSERT_TRUE(wait_for("[Discord] Connection lost during update."));
  auto back = start_discord();
  send(SetMuted{true});
  Lines lines = finish();
  // Expected size: the skipped prefix, three lines for the failed update, then four for the mute
  // reconnect; for muted=false that is 5 + 3 + 4 = 12.
  std::size_t skip = muted ? 3 : 5;  // connect and clear (and the first mute)
  ASSERT_EQ(lines.size(), skip + 3 + 4) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[skip], lost[0]);
  EXPECT_EQ(lines[skip + 1].substr(0, lost[1].size()), lost[1]);
  EXPECT_GT(lines[skip + 1].size(), lost[1].size());  // the error text follows
  EXPECT_EQ(lines[skip + 2], "[Discord] Connection lost during update.");
  EXPECT_EQ(Lines(lines.begin() + skip + 3, lines.end()),
            (Lines{"[Discord] Reconnecting on mute...", "[Discord] Reconnected!", updating("Silence is golden"),
                   "[Discord] Activity set successfully!"}));
}

TEST_F(DiscordWorkerTest, AMuteAfterDiscordWentAwayLosesTheConnectionAndTheNextMuteReconnects) {
  lose_connection_on_update(true, {updating("Silence is golden"), "[Discord] Error setting activity: "});
}

TEST_F(DiscordWorkerTest, AnUnmuteAfterDiscordWentAwayLosesTheConnectionAndTheNextMuteReconnects) {
  lose_connection_on_update(false, {kCleared, "[Discord] Error clearing activity: "});
}

// Custom status changes are sent only while muted and connected; unmuted or switched off they are
// stored, and a stored text is what the next mute shows.
TEST_F(DiscordWorkerTest, DetailsAreReSentOnlyWhileMutedAndConnectedWithTheSameStartTime) {
  auto discord = start_discord();
  send(SetPresenceEnabled{true});
  send(SetCustomStatus{"first"});  // unmuted: only stored
  send(SetMuted{true});
  send(SetCustomStatus{"second"});
  send(SetMuted{false});
  send(SetCustomStatus{"third"});  // unmuted again: stored
  send(SetPresenceEnabled{false});
  send(SetCustomStatus{"fourth"});  // switched off: stored
  Lines lines = finish();
  // "third" and "fourth" leave no line at all, and the switch-off after the unmute logs only the
  // disconnect.
  EXPECT_EQ(lines, (Lines{"[Discord] Connecting...", "[Discord] Connected!", kCleared, updating("first"),
                          "[Discord] Activity set successfully!", updating("second"),
                          "[Discord] Activity set successfully!", kCleared, "[Discord] Disconnecting..."}));
  auto activities = discord->activity_commands();
  ASSERT_EQ(activities.size(), 4u);
  const auto& shown = activities[1].body["args"]["activity"];
  const auto& resent = activities[2].body["args"]["activity"];
  EXPECT_EQ(shown["details"], "first");
  EXPECT_EQ(resent["details"], "second");
  EXPECT_EQ(resent["timestamps"], shown["timestamps"]);
}

// A details change that fails only logs the error and keeps the connection counted as live; the
// following mute fails too and is the one that declares the connection lost.
TEST_F(DiscordWorkerTest, AFailedUpdateAfterADetailsChangeKeepsTheConnection) {
  auto discord = start_discord();
  send(SetPresenceEnabled{true});
  send(SetMuted{true});
  ASSERT_TRUE(discord->wait_for_answers(2));
  discord.reset();
  send(SetCustomStatus{"changed"});
  send(SetMuted{true});  // still counted as connected: no reconnect line, the update fails
  Lines lines = finish();
  // Ten lines: five for connect, clear and the first mute, two for the failed details update,
  // three for the failed mute including the loss line.
  ASSERT_EQ(lines.size(), 10u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[5], updating("changed"));
  EXPECT_EQ(lines[6].rfind("[Discord] Error setting activity: ", 0), 0u);
  EXPECT_EQ(lines[7], updating("changed"));
  EXPECT_EQ(lines[8].rfind("[Discord] Error setting activity: ", 0), 0u);
  EXPECT_EQ(lines[9], "[Discord] Connection lost during update.");
}

// The fake server refuses every command with the given message, and each refusal is logged with
// the code 4002 shown in the expected lines, while the connection stays open.
TEST_F(DiscordWorkerTest, ARefusedUpdateGivesTheErrorLineAndKeepsTheConnection) {
  auto discord = start_discord({.fail_commands = "Rate limited"});
  send(SetPresenceEnabled{true});
  send(SetMuted{true});
  send(SetMuted{false});
  send(SetMuted{true});
  Lines lines = finish();
  const std::string refused_set = "[Discord] Error setting activity: Rate limited (4002)";
  const std::string refused_clear = "[Discord] Error clearing activity: Rate limited (4002)";
  // Even the very first clear is refused, yet the worker goes on to the mute without reconnecting;
  // every refused command costs one error line and nothing more.
  EXPECT_EQ(lines, (Lines{"[Discord] Connecting...", "[Discord] Connected!", kCleared, refused_clear,
                          updating("Silence is golden"), refused_set, kCleared, refused_clear,
                          updating("Silence is golden"), refused_set}));
  // Every command went over the one connection.
  ASSERT_TRUE(discord->wait_until([](auto& frames) { return testing::count_opcode(frames, -1) == 1; }));
  EXPECT_EQ(discord->activity_commands().size(), 4u);
  for (const auto& frame : discord->received()) EXPECT_EQ(frame.connection, 1);
}

// A mute recorded while switched off is shown on switch-on without a start time; each later mute,
// even a repeated one, takes a fresh start time.
TEST_F(DiscordWorkerTest, TheActivityHoldsExactlyItsFieldsAndEveryMuteTakesANewStartTime) {
  auto discord = start_discord();
  send(SetMuted{true});  // while switched off: recorded, no start time
  send(SetPresenceEnabled{true});
  ASSERT_TRUE(discord->wait_until([](auto& frames) { return has_activity_count(frames, 1); }));
  send(SetMuted{true});
  ASSERT_TRUE(discord->wait_until([](auto& frames) { return has_activity_count(frames, 2); }));
  // The second activity command is the first one sent by a mute while connected, so it is the
  // first to carry a start time.
  int64_t first_start = discord->activity_commands()[1].body["args"]["activity"]["timestamps"]["start"].get<int64_t>();
  // Wait for the clock to pass into the next second, so a new start time must differ.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (now_seconds() <= first_start && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  send(SetMuted{true});
  finish();

  auto activities = discord->activity_commands();
  ASSERT_EQ(activities.size(), 3u);
  // The raw payload is parsed into ordered_json so that dump() reproduces the key order as sent,
  // which the exact string comparison relies on.
  auto payload = nlohmann::ordered_json::parse(activities[0].payload);
  const std::string expected_without_time =
      std::string(R"({"state":"Muted","details":"Silence is golden",)") +
      R"("assets":{"large_image":"icon","large_text":"Tavu","small_image":"mic_off","small_text":"Muted"},)" +
      R"("buttons":[{"label":"Download Tavu","url":")" + DOWNLOAD_PAGE_URL + R"("}]})";
  EXPECT_EQ(payload["args"]["activity"].dump(), expected_without_time);
  EXPECT_EQ(payload["args"]["pid"], ::getpid());

  // Key order of an activity with a start time: "timestamps" sits between "details" and "assets".
  auto second = nlohmann::ordered_json::parse(activities[1].payload)["args"]["activity"];
  std::vector<std::string> keys;
  for (auto it = second.begin(); it != second.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"state", "details", "timestamps", "assets", "buttons"}));
  EXPECT_EQ(second["timestamps"].size(), 1u);  // "start" only
  int64_t second_start = activities[2].body["args"]["activity"]["timestamps"]["start"].get<int64_t>();
  EXPECT_GT(second_start, first_start);
}

// Each text goes out as a details update while muted; the expectations show escaping survives the
// JSON round trip, empty and one-character texts leave "details" out, and long text is cut.
TEST_F(DiscordWorkerTest, DetailsReachDiscordAsJsonWithinItsLengths) {
  const std::string a_umlaut = "\xc3\xa4";
  std::string long_text;
  // 200 repetitions of the same byte sequence; the expected sent text keeps only the first 128
  // repetitions, so the cut never splits one.
  for (int i = 0; i < 200; ++i) long_text += a_umlaut;
  struct Case {
    std::string text;
    std::optional<std::string> sent;  // none: the activity carries no "details"
  };
  // Each case pairs the text given with what Discord should receive, or none when the activity
  // should carry no "details".
  const std::vector<Case> cases = {
      {"Say \"hi\" to 'them'", "Say \"hi\" to 'them'"},
      {"back\\slash and /slash", "back\\slash and /slash"},
      {"Mykistetty \xc3\xa4\xc3\xb6 \xf0\x9f\x8e\x99 \xe2\x9c\x93",
       "Mykistetty \xc3\xa4\xc3\xb6 \xf0\x9f\x8e\x99 \xe2\x9c\x93"},
      {"tab\tand\nnewline", "tab\tand\nnewline"},
      {"", std::nullopt},
      {"x", std::nullopt},
      {long_text, long_text.substr(0, 128 * a_umlaut.size())},
  };
  auto discord = start_discord();
  send(SetPresenceEnabled{true});
  send(SetMuted{true});
  for (const auto& c : cases) send(SetCustomStatus{c.text});
  Lines lines = finish();
  auto activities = discord->activity_commands();
  // Two commands come before the cases, the clear after connecting and the first mute, then one
  // per case, including the cases without details.
  ASSERT_EQ(activities.size(), 2 + cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].text);
    const auto& activity = activities[2 + i].body["args"]["activity"];
    if (cases[i].sent) {
      EXPECT_EQ(activity.value("details", "(none)"), *cases[i].sent);
    } else {
      EXPECT_FALSE(activity.contains("details"));
    }
    // The log shows the text as it was given (a line break would split its line).
    if (cases[i].text.find('\n') == std::string::npos) {
      EXPECT_NE(std::find(lines.begin(), lines.end(), updating(cases[i].text)), lines.end());
    }
  }
  // Discord took every one of them.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "[Discord] Activity set successfully!"), 1 + long(cases.size()));
}

// A handshake answered with an error counts as a failed connect: the error text includes the
// server's message and code, and no clear follows.
TEST_F(DiscordWorkerTest, ARefusedHandshakeIsAFailedConnect) {
  auto discord = start_discord({.refuse_handshake = "Invalid Client ID"});
  send(SetPresenceEnabled{true});
  Lines lines = finish();
  EXPECT_EQ(lines, (Lines{"[Discord] Connecting...",
                          "[Discord] Failed to connect: Discord refused the handshake: Invalid Client ID (4000)"}));
}

// The chatty server sends pings and unrelated dispatches around its answers; the worker must
// answer the pings and skip the rest without mistaking them for replies.
TEST_F(DiscordWorkerTest, PingsAndOtherDispatchesAreAnsweredOrPassedOver) {
  auto discord = start_discord({.chatty = true});
  send(SetPresenceEnabled{true});
  send(SetMuted{true});
  Lines lines = finish();
  EXPECT_EQ(lines, (Lines{"[Discord] Connecting...", "[Discord] Connected!", kCleared, updating("Silence is golden"),
                          "[Discord] Activity set successfully!"}));
  ASSERT_TRUE(discord->wait_until([](auto& frames) { return testing::count_opcode(frames, -1) == 1; }));
  auto frames = discord->received();
  int pongs = 0;
  for (const auto& frame : frames) {
    if (frame.opcode == 4) {
      ++pongs;
      EXPECT_EQ(frame.payload, R"({"beat":7})");
    }
  }
  EXPECT_EQ(pongs, 3);  // one per answer: handshake and two commands
}

// A stale socket file comes first in the search, then a live server under each of two sub-paths in
// turn; in each round presence is switched on and off.
TEST_F(DiscordWorkerTest, FindsTheSandboxedClientsSocketAfterAStaleOne) {
  {
    // A socket file nobody listens on any more.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The socket is bound and closed without listen(), leaving a socket file at the first place
    // searched that refuses connections.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path().c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  // Each round starts a server and tears it down before the next, so the second connect has to
  // find the other place.
  for (const char* place : {"app/com.discordapp.Discord/discord-ipc-0", "snap.discord/discord-ipc-3"}) {
    SCOPED_TRACE(place);
    FakeDiscordServer discord(socket_path(place));
    send(SetPresenceEnabled{true});
    ASSERT_TRUE(discord.wait_until([](auto& frames) { return has_activity_count(frames, 1); }));
    send(SetPresenceEnabled{false});
    ASSERT_TRUE(discord.wait_until([](auto& frames) { return testing::count_opcode(frames, 2) == 1; }));
  }
  Lines lines = finish();
  // Four lines per round: connecting, connected, cleared and disconnecting, so the two
  // "Connected!" lines sit at indexes 1 and 5.
  EXPECT_EQ(lines.size(), 8u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[1], "[Discord] Connected!");
  EXPECT_EQ(lines[5], "[Discord] Connected!");
}

// Each peer keeps the first command from ever finishing normally; the worker has to give up on its
// own deadline, log a timeout, and still handle the next command.
TEST_F(DiscordWorkerTest, APeerThatNeverAnswersPingsForeverOrDripsDoesNotHoldTheWorkerPastTheDeadline) {
  using testing::CommandAnswer;
  const std::vector<std::pair<const char*, CommandAnswer>> peers = {
      {"never answers", CommandAnswer::never},
      {"pings forever", CommandAnswer::ping_forever},
      {"drips its reply", CommandAnswer::drip},
  };
  std::size_t round = 0;
  for (const auto& [name, answer] : peers) {
    SCOPED_TRACE(name);
    ++round;
    auto discord = start_discord({.answer = answer});
    send(SetPresenceEnabled{true});
    // Lines accumulate across rounds, so the round number is how many such lines must exist by
    // now.
    ASSERT_TRUE(wait_for("[Discord] Error clearing activity: ", round));
    // The worker is free again: switching off is handled.
    send(SetPresenceEnabled{false});
    ASSERT_TRUE(wait_for("[Discord] Disconnecting...", round));
  }
  Lines lines = finish();
  for (const auto& line : lines) {
    if (line.rfind("[Discord] Error", 0) == 0) {
      EXPECT_EQ(line, std::string("[Discord] Error clearing activity: ") + kIpcTimedOut);
    }
  }
}

// A listener at `path` that a process of another user serves; it accepts through its backlog
// and never answers.
class ForeignListener {
 public:
  // The user and group ids the child switches to before listening.
  static constexpr uid_t kNobody = 65534;

  // The pipe carries one byte from the child once it is set up, so the constructor returns only
  // after the socket is listening or setup failed. If pipe() fails, pid_ stays -1 and listening()
  // stays false.
  explicit ForeignListener(const std::filesystem::path& path) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    // setgid comes before setuid because once the uid is changed the process can no longer change
    // its group, and listen() comes last so the listening credentials are the new user's.
    if (pid_ == 0) {
      int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
      // The listening process's user is what the peer's credentials name.
      bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && ::setgid(kNobody) == 0 &&
                ::setuid(kNobody) == 0 && ::listen(fd, 8) == 0;
      // The child reports success or failure and then sleeps until the destructor kills it,
      // keeping the socket open.
      char answer = ok ? '1' : '0';
      (void)::write(ready[1], &answer, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = '0';
    // If fork fails or the child dies before writing, the read sees end of file, returns 0, and
    // listening_ stays false.
    listening_ = ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
  }
  ~ForeignListener() {
    // With no child to reap, there is nothing to do; otherwise the child is killed and reaped so
    // no zombie is left behind.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  bool listening() const { return listening_; }

 private:
  pid_t pid_ = -1;
  bool listening_ = false;
};

// The impostor holds the first socket name, the real server the second; the worker must connect to
// the second, and that server sees exactly one handshake.
TEST_F(DiscordWorkerTest, ASocketServedByAnotherUserIsPassedOver) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to serve a socket as another user";
  ForeignListener impostor(socket_path("discord-ipc-0"));
  ASSERT_TRUE(impostor.listening());
  FakeDiscordServer discord(socket_path("discord-ipc-1"));
  send(SetPresenceEnabled{true});
  Lines lines = finish();
  EXPECT_EQ(lines, (Lines{"[Discord] Connecting...", "[Discord] Connected!", kCleared}));
  EXPECT_EQ(testing::count_opcode(discord.received(), 0), 1);
}

// Uses the real spawning function instead of the fixture's thread, checking that the worker keeps
// running while the sender lives and ends once it is dropped.
TEST(SpawnDiscordWorker, RunsTheWorkerOnItsOwnThreadUntilTheChannelCloses) {
  testing::TempDir runtime;
  SocketFolder socket_folder(runtime.path());
  FakeDiscordServer discord(runtime.path() / "discord-ipc-0");
  {
    DiscordSender sender = spawn_discord_worker();
    ASSERT_TRUE(sender.send(SetPresenceEnabled{true}));
    ASSERT_TRUE(discord.wait_until([](auto& frames) { return has_activity_count(frames, 1); }));
  }
  // Every sender gone: the worker ends and drops its client without a closing frame.
  ASSERT_TRUE(discord.wait_until([](auto& frames) { return testing::count_opcode(frames, -1) == 1; }));
  EXPECT_EQ(testing::count_opcode(discord.received(), 2), 0);
}

}  // namespace
}  // namespace tavu::discord

// The PulseAudio backend against a private server of its own per test, checked with pactl.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_controller.h"
#include "audio/png_data_url.h"
#include "audio/pulse/pulse_backend.h"
#include "support/pulse_server.h"
#include "support/socket_relay.h"

namespace tavu::audio {
namespace {

using nlohmann::json;
using testing::PulseServer;
using testing::PulseServerOptions;
using testing::wait_until;

// Failure texts compared whole with the backend's Status and result errors: an empty id or an
// out-of-range level gives the first, an unknown device the second, as the tests below check.
constexpr const char* invalid_argument = "Invalid argument (0x00000003)";
constexpr const char* no_such_entity = "No such entity (0x00000005)";

// Each test gets its own PulseServer and a backend built for that server's address. server_ is
// declared before backend_, so it exists when the backend is made and is destroyed after it.
class PulseBackendTest : public ::testing::Test {
 protected:
  // The options parameter lets a subclass such as NoMicrophoneTest start a differently prepared
  // server through the same fixture.
  explicit PulseBackendTest(PulseServerOptions options = {})
      : server_(options), backend_(pulse::make_pulse_backend(server_.address())) {}

  // Asks pactl for JSON output and parses it with the throwing overload, so malformed output fails
  // the test instead of yielding a discarded value.
  json pactl_list(const std::string& kind) const { return json::parse(server_.pactl({"-f", "json", "list", kind})); }

  // Linear search by name. On a miss it records a non-fatal failure and returns an empty json
  // rather than aborting the test.
  json source(const std::string& name) const {
    for (const auto& s : pactl_list("sources"))
      if (s["name"] == name) return s;
    ADD_FAILURE() << "no source " << name;
    return {};
  }

  // The loudest channel's raw volume, as the backend reads it.
  static long raw_volume(const json& object) {
    // Takes the maximum of the per-channel raw values; for example, channels at 65536 and 32768
    // give 65536. With no channels listed it gives 0.
    long loudest = 0;
    for (const auto& [channel, v] : object["volume"].items()) loudest = std::max(loudest, v["value"].get<long>());
    return loudest;
  }

  json sink_inputs() const { return pactl_list("sink-inputs"); }

  // Strips trailing whitespace only; load-module prints the new module index with a newline after
  // it, and unload-module needs the bare index.
  static std::string trimmed(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  }

  // Waits until the backend lists exactly the given number of sessions.
  std::vector<AudioSession> sessions_when(bool capture, std::size_t count) {
    // Polls list_audio_sessions until it returns exactly count sessions; a failed listing counts
    // as not yet. On timeout it records a non-fatal failure and returns the last successful
    // listing, so callers still check the size themselves.
    std::vector<AudioSession> sessions;
    const bool listed = wait_until([&] {
      auto result = backend_->list_audio_sessions(capture);
      if (!result) return false;
      sessions = *result;
      return sessions.size() == count;
    });
    EXPECT_TRUE(listed) << "sessions listed: " << to_json(sessions);
    return sessions;
  }

  PulseServer server_;
  std::shared_ptr<AudioBackend> backend_;
};

// mic_silent is set muted at raw 16384, then the backend's listing is compared field by field with
// what pactl reports.
TEST_F(PulseBackendTest, ListsTheMicrophonesWithNamesMuteAndVolume) {
  server_.pactl({"set-source-mute", "mic_silent", "1"});
  server_.pactl({"set-source-volume", "mic_silent", "16384"});

  const auto devices = backend_->list_capture_devices();
  ASSERT_TRUE(devices) << devices.error();
  std::vector<AudioDevice> expected;
  for (const auto& s : pactl_list("sources")) {
    // Monitor sources belong to sinks, not microphones, so the expected list leaves them out.
    if (s["name"].get<std::string>().ends_with(".monitor")) continue;
    // is_default is expected false for every entry: the listing does not mark the default, as the
    // next test also shows. Volume is the loudest channel divided by 65536.
    expected.push_back({s["name"], s["description"], false, static_cast<float>(raw_volume(s)) / 65536.0f, s["mute"]});
  }
  EXPECT_EQ(to_json(*devices), to_json(expected));
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].id, "mic_feed");
  EXPECT_EQ((*devices)[0].name, "Feed Microphone");
  EXPECT_EQ((*devices)[1].id, "mic_silent");
  EXPECT_TRUE((*devices)[1].is_muted);
  // 16384 / 65536 is exactly 0.25, so exact float equality holds.
  EXPECT_EQ((*devices)[1].volume, 0.25f);
}

TEST_F(PulseBackendTest, DefaultDeviceIsTheServersDefaultSource) {
  auto found = backend_->get_default_capture_device();
  ASSERT_TRUE(found) << found.error();
  // Only the default lookup sets is_default. A fresh source reads at full volume, 1.0, and
  // unmuted.
  EXPECT_EQ(to_json(*found),
            R"({"id":"mic_feed","name":"Feed Microphone","is_default":true,"volume":1.0,"is_muted":false})");

  server_.pactl({"set-default-source", "mic_silent"});
  found = backend_->get_default_capture_device();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(found->id, "mic_silent");
  // After the default moves to mic_silent, the listing still reports is_default false for each
  // device, the new default included.
  const auto devices = backend_->list_capture_devices();
  ASSERT_TRUE(devices);
  for (const auto& device : *devices) EXPECT_FALSE(device.is_default) << device.id;
}

TEST_F(PulseBackendTest, MuteAndUnmuteTakeEffect) {
  // Each step is read back twice: through pactl, to see the server's state, and through the
  // backend's own getter.
  for (bool muted : {true, true, false, false, true}) {  // also to the state it already has
    ASSERT_TRUE(backend_->set_device_mute("mic_feed", muted));
    EXPECT_EQ(source("mic_feed")["mute"], muted);
    EXPECT_EQ(*backend_->get_device_mute("mic_feed"), muted);
  }
  // The other microphone stays unmuted, so each call reached only the named source.
  EXPECT_EQ(source("mic_silent")["mute"], false);
}

// Levels map linearly onto the raw volume as level × 65536: 0.5 gives 32768 and 1.0 gives 65536.
// Levels outside zero to one, NaN and infinity are refused with the invalid-argument text.
TEST_F(PulseBackendTest, VolumeWithinZeroToOneIsSetOthersAreRefused) {
  struct Case {
    float level;
    long expected_raw;  // -1: refused, the volume stays
  };
  const std::vector<Case> cases = {
      {0.5f, 32768},
      {0.0f, 0},
      {1.0f, 65536},
      {1.5f, -1},
      {-0.1f, -1},
      {std::numeric_limits<float>::quiet_NaN(), -1},
      {std::numeric_limits<float>::infinity(), -1},
      {0.25f, 16384},
  };
  for (const auto& c : cases) {
    // The volume is read again before each case, so a refusal is checked against the previous
    // case's result, not the starting volume.
    const long before = raw_volume(source("mic_silent"));
    const Status set = backend_->set_device_volume("mic_silent", c.level);
    if (c.expected_raw < 0) {
      ASSERT_FALSE(set) << c.level;
      EXPECT_EQ(set.error(), invalid_argument) << c.level;
      EXPECT_EQ(raw_volume(source("mic_silent")), before) << c.level;
    } else {
      ASSERT_TRUE(set) << c.level << ": " << set.error();
      EXPECT_EQ(raw_volume(source("mic_silent")), c.expected_raw) << c.level;
      // Index 1 is mic_silent, following the listing order the first test shows. The level must
      // read back as exactly the float that was set.
      EXPECT_EQ(backend_->list_capture_devices()->at(1).volume, c.level) << c.level;
    }
  }
}

// The channels start at 65536 and 32768, a 2:1 ratio. Setting 0.5 brings the loudest channel to
// 32768 and scales the other with it to 16384, rather than flattening both to 32768.
TEST_F(PulseBackendTest, VolumeKeepsTheBalanceOfTheChannels) {
  server_.pactl({"set-source-volume", "mic_feed", "65536", "32768"});
  ASSERT_TRUE(backend_->set_device_volume("mic_feed", 0.5f));
  const auto volume = source("mic_feed")["volume"];
  std::vector<long> channels;
  for (const auto& [channel, v] : volume.items()) channels.push_back(v["value"]);
  EXPECT_EQ(channels, (std::vector<long>{32768, 16384}));
}

// Both the empty id and the unknown id fail every per-device call, getters, setters and peak
// alike, with the server's own error text.
TEST_F(PulseBackendTest, EmptyAndUnknownIdsFailWithTheServersErrorText) {
  for (const auto& [id, text] :
       std::vector<std::pair<std::string, std::string>>{{"", invalid_argument}, {"no_such_mic", no_such_entity}}) {
    auto mute = backend_->get_device_mute(id);
    ASSERT_FALSE(mute) << id;
    EXPECT_EQ(mute.error(), text) << id;
    auto set_mute = backend_->set_device_mute(id, true);
    ASSERT_FALSE(set_mute) << id;
    EXPECT_EQ(set_mute.error(), text) << id;
    auto volume = backend_->set_device_volume(id, 0.5f);
    ASSERT_FALSE(volume) << id;
    EXPECT_EQ(volume.error(), text) << id;
    auto peak = backend_->get_device_peak(id);
    ASSERT_FALSE(peak) << id;
    EXPECT_EQ(peak.error(), text) << id;
  }
  // None of the failed set_device_mute calls left any source muted.
  for (const auto& s : pactl_list("sources")) EXPECT_EQ(s["mute"], false) << s["name"];
}

// A tone played into sink "feed" must show on mic_feed above 0.3 but not above 0.55, and must not
// show on mic_silent. Once the tone's handle is gone, the level falls back below 0.01.
TEST_F(PulseBackendTest, PeakFollowsWhatTheMicrophoneHears) {
  auto silent = backend_->get_device_peak("mic_silent");
  ASSERT_TRUE(silent) << silent.error();
  EXPECT_LT(*silent, 0.01f);

  float level = 0.0f;
  {
    auto tone = server_.play_tone("feed");
    EXPECT_TRUE(wait_until([&] {
      level = *backend_->get_device_peak("mic_feed");
      return level > 0.3f;
    })) << "last level "
        << level;
    EXPECT_LE(level, 0.55f);
    EXPECT_LT(*backend_->get_device_peak("mic_silent"), 0.01f);
  }
  EXPECT_TRUE(wait_until([&] {
    level = *backend_->get_device_peak("mic_feed");
    return level < 0.01f;
  })) << "last level "
      << level;
}

// Six threads run twenty rounds each. Odd threads read peaks: t = 1 and 5 read mic_feed (t % 4 ==
// 1), and t = 3 reads mic_silent. Even threads list devices and capture sessions. Any failed call
// is counted.
TEST_F(PulseBackendTest, PeakReadsFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // The counter is atomic because every thread increments it concurrently.
  std::atomic<int> failures = 0;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        const bool ok = t % 2 ? backend_->get_device_peak(t % 4 == 1 ? "mic_feed" : "mic_silent").ok()
                              : backend_->list_capture_devices().ok() && backend_->list_audio_sessions(true).ok();
        if (!ok) ++failures;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures, 0);
}

// The backend connects through a SocketRelay so the test can cut its connection.
// PULSE_CLIENTCONFIG points the client library at the relay's configuration.
TEST_F(PulseBackendTest, PeakReadersSurviveTheSourceAndTheConnectionGoingAway) {
  testing::SocketRelay relay(server_.dir() / "relay", server_.dir() / "native");
  setenv("PULSE_CLIENTCONFIG", relay.client_config().c_str(), 1);
  auto backend = pulse::make_pulse_backend(relay.address());
  // Remaps the monitor of sink "feed" as source mic_flap and returns the trimmed module index,
  // which the cycle below unloads.
  const auto load_source = [&] {
    return trimmed(
        server_.pactl({"load-module", "module-remap-source", "master=feed.monitor", "source_name=mic_flap"}));
  };
  std::string module = load_source();
  // The flag is atomic so the reader threads see the stop request from the main thread.
  std::atomic<bool> done = false;
  std::vector<std::thread> readers;
  // Four readers poll mic_flap's peak without looking at the results. Only a hang or a crash would
  // fail here, since joining must finish.
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      while (!done) (void)backend->get_device_peak("mic_flap");
    });
  // Meters fail while readers wait on them: their source goes away, then the whole connection.
  for (int cycle = 0; cycle < 25; ++cycle) {
    // Reloading gives a new module index; the next cycle unloads that index.
    server_.pactl({"unload-module", module});
    module = load_source();
    relay.drop_connection();
  }
  done = true;
  for (auto& reader : readers) reader.join();
  // After the churn, a peak read must succeed again once the backend has reconnected and the
  // source is back.
  EXPECT_TRUE(wait_until([&] { return backend->get_device_peak("mic_flap").ok(); }));
}

TEST_F(PulseBackendTest, PathsThatAreNotUtf8AreRepairedSoTheJsonStaysValid) {
  // The player is a pacat copy whose directory and file names carry the single bytes 0xff and
  // 0xe9, which are not valid UTF-8.
  auto player = server_.play_silence("", server_.pacat_copy("bin\xff/pac\xe9t"));  // Latin-1 file names

  const auto sessions = sessions_when(false, 1);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].id, "render:pac\uFFFDt");
  // The expected path is built from the canonical server directory, and its invalid bytes are
  // replaced the same way.
  EXPECT_EQ(sessions[0].icon_path, std::filesystem::canonical(server_.dir()).string() + "/bin/bin\uFFFD/pac\uFFFDt");
  EXPECT_TRUE(json::accept(to_json(sessions)));
  // The repaired name still names the application.
  ASSERT_TRUE(backend_->set_app_session_mute(sessions[0].id, true));
  EXPECT_TRUE(backend_->list_audio_sessions(false)->at(0).is_muted);
}

// Two pacat streams play on the default sink "speakers" and one on "feed". Changing "render:pacat"
// must reach both streams on speakers and leave the one on feed at full volume and unmuted.
TEST_F(PulseBackendTest, SessionVolumeAndMuteChangeEveryStreamOfTheExecutable) {
  auto first = server_.play_silence();
  auto second = server_.play_silence();
  auto elsewhere = server_.play_silence("feed");
  // Gives -1 when no sink has the name.
  const auto sink_index = [&](const std::string& name) {
    for (const auto& sink : pactl_list("sinks"))
      if (sink["name"] == name) return sink["index"].get<long>();
    return -1L;
  };
  const long speakers = sink_index("speakers");
  const long feed = sink_index("feed");
  // PipeWire lists a new stream before its session manager has linked it to a sink.
  ASSERT_TRUE(wait_until([&] {
    // A multiset is used because two inputs share the same sink index.
    std::multiset<long> linked;
    for (const auto& input : sink_inputs()) linked.insert(input["sink"].get<long>());
    return linked == std::multiset<long>{speakers, speakers, feed};
  }));
  // Passes each sink input to check, together with whether it plays on speakers.
  auto on_speakers = [&](auto check) {
    for (const auto& input : sink_inputs()) check(input["sink"].get<long>() == speakers, input);
  };

  ASSERT_TRUE(backend_->set_app_session_volume("render:pacat", 0.5f));
  ASSERT_TRUE(backend_->set_app_session_mute("render:pacat", true));
  // Level 0.5 gives raw 32768 on the speakers streams, while the feed stream keeps 65536 and stays
  // unmuted.
  on_speakers([](bool on_default, const json& input) {
    EXPECT_EQ(raw_volume(input), on_default ? 32768 : 65536);
    EXPECT_EQ(input["mute"], on_default);
  });
  auto listed = backend_->list_audio_sessions(false);
  ASSERT_TRUE(listed);
  // The listed session reports the level and mute state that were just set on its streams.
  EXPECT_EQ(listed->at(0).volume, 0.5f);
  EXPECT_TRUE(listed->at(0).is_muted);

  // Malformed ids change nothing and succeed; another executable matches nothing.
  for (const char* id : {"pacat", "render:pacat:x", "", "::", "render:Pacat", "capture:pacat"}) {
    EXPECT_TRUE(backend_->set_app_session_volume(id, 0.9f)) << id;
    EXPECT_TRUE(backend_->set_app_session_mute(id, false)) << id;
  }
  on_speakers([](bool on_default, const json& input) { EXPECT_EQ(raw_volume(input), on_default ? 32768 : 65536); });

  // Any first part but "capture" names the output device.
  ASSERT_TRUE(backend_->set_app_session_volume("Capture:pacat", 1.0f));
  ASSERT_TRUE(backend_->set_app_session_mute(":pacat", false));
  on_speakers([](bool, const json& input) {
    EXPECT_EQ(raw_volume(input), 65536);
    EXPECT_EQ(input["mute"], false);
  });

  // Refused levels return invalid argument and leave every stream at the 1.0 set just above.
  for (float level : {1.5f, -0.1f, std::numeric_limits<float>::quiet_NaN()}) {
    const Status refused = backend_->set_app_session_volume("render:pacat", level);
    ASSERT_FALSE(refused) << level;
    EXPECT_EQ(refused.error(), invalid_argument);
  }
  on_speakers([](bool, const json& input) { EXPECT_EQ(raw_volume(input), 65536); });
}

// A silent and a loud pacat stream form one session "pacat". Its peak exceeding 0.3 shows that the
// louder stream determines the session's peak.
TEST_F(PulseBackendTest, SessionPeakIsTheLevelOfItsPlayback) {
  auto quiet = server_.play_silence();
  auto loud = server_.play_tone();
  ASSERT_EQ(sessions_when(false, 1).size(), 1u);
  float peak = 0.0f;
  EXPECT_TRUE(wait_until([&] {
    peak = backend_->list_audio_sessions(false)->at(0).peak;
    return peak > 0.3f;
  })) << "last peak "
      << peak;
}

TEST_F(PulseBackendTest, RecordingsAreTheCaptureSessionsAndTheMetersAreNotListed) {
  // A peak read opens the backend's own meter on mic_feed, yet the capture session list stays
  // empty: meters are left out.
  ASSERT_TRUE(backend_->get_device_peak("mic_feed"));  // a meter stream of this backend
  EXPECT_TRUE(backend_->list_audio_sessions(true)->empty());
  auto recorder = server_.record();
  const auto sessions = sessions_when(true, 1);
  ASSERT_EQ(sessions.size(), 1u);
  EXPECT_EQ(sessions[0].id, "capture:pacat");
  // The recorder appears only among capture sessions, never among render ones.
  EXPECT_TRUE(backend_->list_audio_sessions(false)->empty());

  ASSERT_TRUE(backend_->set_app_session_mute("capture:pacat", true));
  // Only the recorder's own source output, matched by its process id, is checked, so the backend's
  // meter outputs are skipped.
  for (const auto& output : pactl_list("source-outputs")) {
    if (output["properties"].value("application.process.id", "") == std::to_string(recorder->pid())) {
      EXPECT_EQ(output["mute"], true);
    }
  }
  EXPECT_TRUE(backend_->list_audio_sessions(true)->at(0).is_muted);
}

// Four recorders, each a pacat copy named after its case, all hear the default microphone. Each
// session is changed through "capture:" plus its name, and its peak is then compared with the
// untouched one.
TEST_F(PulseBackendTest, ACaptureSessionHearsTheMicrophoneAtItsOwnVolume) {
  struct Case {
    const char* recorder;
    std::function<Status(const std::string& id)> change;
    float share;  // of the microphone's peak
  };
  // The half case expects 0.125 because the volume is applied cubically: 0.5³ = 0.125 of the
  // untouched peak.
  const std::vector<Case> cases = {
      {"listening", nullptr, 1.0f},
      {"muted", [&](const std::string& id) { return backend_->set_app_session_mute(id, true); }, 0.0f},
      {"silenced", [&](const std::string& id) { return backend_->set_app_session_volume(id, 0.0f); }, 0.0f},
      {"half", [&](const std::string& id) { return backend_->set_app_session_volume(id, 0.5f); }, 0.125f},  // cubic
  };
  std::vector<std::unique_ptr<testing::ChildProcess>> recorders;
  for (const auto& c : cases) recorders.push_back(server_.record(server_.pacat_copy(c.recorder)));
  ASSERT_EQ(sessions_when(true, cases.size()).size(), cases.size());
  for (const auto& c : cases) {
    // A case without a change uses a default-built Status, which the next line requires to be a
    // success.
    const Status changed = c.change ? c.change(std::string("capture:") + c.recorder) : Status{};
    ASSERT_TRUE(changed) << c.recorder;
  }

  auto tone = server_.play_tone("feed");  // what the default microphone hears
  std::map<std::string, float> peaks;
  EXPECT_TRUE(wait_until([&] {
    const auto sessions = backend_->list_audio_sessions(true);
    // Peaks are keyed by session name, which equals the copied file's name.
    for (const auto& session : *sessions) peaks[session.name] = session.peak;
    return peaks["listening"] > 0.3f;
  })) << "last peak "
      << peaks["listening"];
  // Exact equality: the muted and silenced sessions must read exactly 0, and the half session
  // exactly 0.125 of the listening one.
  for (const auto& c : cases) EXPECT_EQ(peaks[c.recorder], peaks["listening"] * c.share) << c.recorder;
}

TEST_F(PulseBackendTest, SandboxedApplicationsAreKnownByWhatTheirClientDeclares) {
  const auto share = server_.dir() / "share";
  // XDG_DATA_DIRS points at a directory inside the server's own, so icon and desktop-entry lookups
  // find only the files written here.
  setenv("XDG_DATA_DIRS", share.c_str(), 1);
  const auto icon = [&](const std::string& name, uint8_t shade) {
    // Each icon is a 2×2 RGBA PNG of one shade (16 bytes = 2 × 2 × 4). Its data URL is what
    // icon_base64 must carry.
    const auto png = *encode_png_rgba(2, 2, std::vector<uint8_t>(16, shade));
    testing::write_file(share / "icons/hicolor/32x32/apps" / (name + ".png"), std::string(png.begin(), png.end()));
    return png_data_url(png);
  };
  testing::write_file(share / "applications/org.example.Portal.desktop",
                      "[Desktop Entry]\nExec=portal\nIcon=portal-icon\n");
  // Declared as the client's process id so that it cannot be looked up locally, as with a client
  // in another pid namespace.
  const std::string no_such_process = std::to_string(0x7FFFFFF0);

  struct Case {
    const char* what;
    testing::TestClient client;
    std::string name;
    std::optional<std::string> icon;
    bool has_path;
  };
  // Builds a pacat copy that announces the given client name, and passes extra client properties
  // through PULSE_PROP when any are given.
  const auto client = [&](const std::string& program, const std::string& name, const std::string& properties) {
    testing::TestClient client = server_.pacat_copy(program);
    client.args = {"--client-name=" + name};
    if (!properties.empty()) client.env = {{"PULSE_PROP", properties}};
    return client;
  };
  // The two sandboxed cases expect their declared name, an icon found by name, and no executable
  // path. The ordinary one keeps its executable's name and has a path but no embedded icon.
  const std::vector<Case> cases = {
      {"a process id from another namespace: the declared name and icon name",
       client("sandboxed", "Sandboxed Player",
              "application.icon_name=org.example.Sandboxed application.process.id=" + no_such_process),
       "Sandboxed Player", icon("org.example.Sandboxed", 0x40), false},
      {"a Flatpak portal app id: the declared name and the icon of the app's desktop entry",
       client("flatpak-app", "Portal App", "pipewire.access.portal.app_id=org.example.Portal"), "Portal App",
       icon("portal-icon", 0x50), false},
      {"an ordinary process keeps its executable's name whatever it declares", client("ordinary", "Something Else", ""),
       "ordinary", std::nullopt, true},
  };
  std::vector<std::unique_ptr<testing::ChildProcess>> players;
  for (const auto& c : cases) players.push_back(server_.play_silence("", c.client));
  std::map<std::string, AudioSession> by_name;
  for (auto& session : sessions_when(false, cases.size())) by_name[session.name] = session;
  for (const auto& c : cases) {
    // On a miss, the listing is printed again to show which names were found.
    ASSERT_TRUE(by_name.count(c.name)) << c.what << ": " << to_json(sessions_when(false, cases.size()));
    const AudioSession& session = by_name[c.name];
    EXPECT_EQ(session.id, "render:" + c.name) << c.what;
    EXPECT_EQ(session.icon_base64, c.icon) << c.what;
    EXPECT_EQ(session.icon_path.has_value(), c.has_path) << c.what;
  }

  // The set operations find the application by the same name.
  ASSERT_TRUE(backend_->set_app_session_mute("render:Sandboxed Player", true));
  const auto listed = backend_->list_audio_sessions(false);
  ASSERT_TRUE(listed) << listed.error();
  for (const auto& session : *listed) EXPECT_EQ(session.is_muted, session.name == "Sandboxed Player") << session.name;
}

class NoMicrophoneTest : public PulseBackendTest {
 protected:
  // The server starts without microphone sources.
  NoMicrophoneTest() : PulseBackendTest(PulseServerOptions{.microphones = false}) {}
};

// Listing succeeds and is empty, but the default device and the capture-session list both fail
// with no-such-entity.
TEST_F(NoMicrophoneTest, EmptyListAndNoDefault) {
  const auto devices = backend_->list_capture_devices();
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_TRUE(devices->empty());
  const auto found = backend_->get_default_capture_device();
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), no_such_entity);
  const auto sessions = backend_->list_audio_sessions(true);
  ASSERT_FALSE(sessions);
  EXPECT_EQ(sessions.error(), no_such_entity);
}

// The address names a socket in an empty temporary directory, so each call that needs the server
// fails with connection refused. The device listing carries the enumerator prefix on top.
TEST(PulseBackendWithoutServer, EveryOperationFailsWithTheConnectionError) {
  testing::TempDir dir;
  auto backend = pulse::make_pulse_backend("unix:" + (dir.path() / "native").string());
  const std::string refused = "Connection refused (0x00000006)";
  EXPECT_EQ(backend->list_capture_devices().error(), "Failed to create device enumerator: " + refused);
  EXPECT_EQ(backend->get_default_capture_device().error(), refused);
  EXPECT_EQ(backend->get_device_peak("mic_feed").error(), refused);
  EXPECT_EQ(backend->set_device_mute("mic_feed", true).error(), refused);
  EXPECT_EQ(backend->list_audio_sessions(false).error(), refused);
  EXPECT_EQ(backend->set_app_session_volume("render:pacat", 0.5f).error(), refused);
  // A malformed id needs no server, so it succeeds even without one.
  EXPECT_TRUE(backend->set_app_session_volume("pacat", 0.5f));  // malformed: nothing to do
}

// Each listing failure names the step that failed: the connect step when no server is reachable,
// the enumerate step when the relay cuts the connection during the request.
TEST(PulseBackendListing, AFailureCarriesThePrefixOfTheStepThatFailed) {
  PulseServer server;
  testing::SocketRelay relay(server.dir() / "relay", server.dir() / "native");
  setenv("PULSE_CLIENTCONFIG", relay.client_config().c_str(), 1);
  auto through_relay = pulse::make_pulse_backend(relay.address());
  ASSERT_TRUE(through_relay->list_capture_devices());
  auto nowhere = pulse::make_pulse_backend("unix:" + (server.dir() / "nothing-listens-here").string());
  struct Case {
    const char* what;
    AudioBackend& backend;
    std::function<void()> before;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"no server to reach", *nowhere, [] {}, "Failed to create device enumerator: Connection refused (0x00000006)"},
      {"the connection ends while the sources are listed", *through_relay, [&] { relay.cut_at_next_request(); },
       "Failed to enumerate endpoints: Connection terminated (0x0000000B)"},
  };
  for (const auto& c : cases) {
    c.before();
    const auto listed = c.backend.list_capture_devices();
    ASSERT_FALSE(listed) << c.what;
    EXPECT_EQ(listed.error(), c.expected) << c.what;
  }
  // The cut connection does not stay broken; the next listing reconnects and succeeds.
  EXPECT_TRUE(through_relay->list_capture_devices());  // connected again
}

TEST(PulseBackendReconnect, ConnectsOnceTheServerIsThere) {
  std::unique_ptr<PulseServer> server;
  // With no address given, the backend follows PULSE_SERVER as it is at connect time. The same
  // backend therefore fails first and later succeeds once the variable names a live server.
  auto backend = pulse::make_pulse_backend();  // PULSE_SERVER, set below
  {
    // The temporary directory, and the address inside it where nothing listens, go away at the end
    // of this block.
    testing::TempDir dir;
    setenv("PULSE_SERVER", ("unix:" + (dir.path() / "native").string()).c_str(), 1);
    EXPECT_FALSE(backend->list_capture_devices());
  }
  server = std::make_unique<PulseServer>();
  setenv("PULSE_SERVER", server->address().c_str(), 1);
  const auto devices = backend->list_capture_devices();
  ASSERT_TRUE(devices) << devices.error();
  EXPECT_EQ(devices->size(), 2u);
  ASSERT_TRUE(backend->get_device_peak("mic_feed"));

  // After the server is destroyed under the open connection and meter, the next peak read fails.
  // Once a new server is named, the read succeeds again.
  server.reset();  // the server goes away under an open connection and a meter
  EXPECT_FALSE(backend->get_device_peak("mic_feed"));
  server = std::make_unique<PulseServer>();
  setenv("PULSE_SERVER", server->address().c_str(), 1);
  ASSERT_TRUE(backend->get_device_peak("mic_feed"));
}

// The reports of an observer, as the tests read them: "mute mic_feed true", "added usb_mic", ...
class Reports {
 public:
  // The returned observer captures this, so each report lands in this object.
  DeviceObserver observer() {
    return [this](const DeviceChange& change) {
      // The lock keeps the observer's appends and the test's reads from overlapping.
      std::lock_guard lock(mutex_);
      reports_.push_back(describe(change));
    };
  }
  std::vector<std::string> taken() {
    std::lock_guard lock(mutex_);
    // Hands over the reports so far and leaves the list empty for the next phase.
    return std::exchange(reports_, {});
  }
  bool has(const std::string& report) {
    std::lock_guard lock(mutex_);
    return std::find(reports_.begin(), reports_.end(), report) != reports_.end();
  }

 private:
  static std::string describe(const DeviceChange& change) {
    switch (change.kind) {
      case DeviceChange::Kind::mute_changed:
        return "mute " + change.id + (change.muted ? " true" : " false");
      case DeviceChange::Kind::added:
        return "added " + change.id;
      case DeviceChange::Kind::removed:
        return "removed " + change.id;
      case DeviceChange::Kind::default_changed:
        return "default";
    }
    // Reached only for a kind value outside the cases above.
    return "";
  }

  std::mutex mutex_;
  std::vector<std::string> reports_;
};

// Only what changes a microphone's presence or mute state, or the default, is reported; the
// backend's own mute changes are not reported back.
TEST_F(PulseBackendTest, ChangesMadeElsewhereAreReportedOnce) {
  // A volume change, a mute to a state already held, and the backend's own mutes must produce no
  // report. An added source, a default change and a removal must.
  Reports reports;
  backend_->observe_devices(reports.observer());
  // This answered call serves as a barrier: once it returns, the subscription is in place, so the
  // pactl change below is observed.
  ASSERT_TRUE(backend_->list_capture_devices());  // answered after the subscription and its listing

  server_.pactl({"set-source-mute", "mic_feed", "1"});
  ASSERT_TRUE(wait_until([&] { return reports.has("mute mic_feed true"); }));
  EXPECT_EQ(reports.taken(), std::vector<std::string>{"mute mic_feed true"});

  // Mutes made through the backend itself; these must not be reported back.
  ASSERT_TRUE(backend_->set_device_mute("mic_feed", false));
  ASSERT_TRUE(backend_->set_device_mute("mic_silent", true));
  server_.pactl({"set-source-volume", "mic_feed", "40%"});
  server_.pactl({"set-source-mute", "mic_silent", "1"});  // already so
  // Loads usb_mic, makes it the default and unloads it, which yields "added usb_mic", then
  // "default", then the removal.
  const std::string module =
      trimmed(server_.pactl({"load-module", "module-remap-source", "master=silence.monitor source_name=usb_mic"}));
  server_.pactl({"set-default-source", "usb_mic"});
  server_.pactl({"unload-module", module});
  ASSERT_TRUE(wait_until([&] { return reports.has("removed usb_mic"); }));
  const auto seen = reports.taken();
  // At least the added, default and removed reports are expected.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], "added usb_mic");
  EXPECT_EQ(seen[1], "default");
  // The server's fallback default may be told before or after the removal, PipeWire's in steps.
  const std::vector<std::string> rest(seen.begin() + 2, seen.end());
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "removed usb_mic"), 1) << ::testing::PrintToString(seen);
  // Besides exactly one removal, every other entry after the first two is "default". For example,
  // ["removed usb_mic", "default"] and ["default", "removed usb_mic", "default"] both pass.
  EXPECT_EQ(std::count(rest.begin(), rest.end(), "default"), static_cast<long>(rest.size()) - 1)
      << ::testing::PrintToString(seen);
}

// The server is replaced while the backend is observing. Without any further call, the backend
// must reconnect on its own, shown by a client named "Tavu" appearing on the new server, and go on
// reporting.
TEST(PulseBackendReconnect, AnObservedBackendConnectsAgainByItselfAndReportsOn) {
  auto server = std::make_unique<PulseServer>();
  setenv("PULSE_SERVER", server->address().c_str(), 1);
  auto backend = pulse::make_pulse_backend();
  Reports reports;
  backend->observe_devices(reports.observer());
  ASSERT_TRUE(backend->list_capture_devices());

  server.reset();
  server = std::make_unique<PulseServer>();
  setenv("PULSE_SERVER", server->address().c_str(), 1);
  // With no call of the backend it connects to the new server by itself.
  ASSERT_TRUE(wait_until([&] {
    return server->pactl({"list", "clients"}).find("application.name = \"Tavu\"") != std::string::npos;
  }));
  // As above, this answered listing ensures the new subscription exists before the mute is made.
  ASSERT_TRUE(backend->list_capture_devices());  // answered after the new subscription
  server->pactl({"set-source-mute", "mic_silent", "1"});
  EXPECT_TRUE(wait_until([&] { return reports.has("mute mic_silent true"); }));
}

// A server that stops answering (stopped by a signal) fails each call at its deadline, with the
// usual error text, and once it goes on, everything works again.
TEST_F(PulseBackendTest, AStoppedServerFailsEachCallAtItsDeadlineAndWorksAfterwards) {
  // The first call establishes the connection before the server is paused.
  ASSERT_TRUE(backend_->get_device_mute("mic_feed"));
  // Runs call on another thread and waits up to 15 seconds. Without an answer it resumes the
  // server so the caller can finish and be joined, then returns "no answer".
  const auto answered_while_stopped = [&](const std::function<std::string()>& call) {
    std::promise<std::string> error;
    auto answer = error.get_future();
    std::thread caller([&] { error.set_value(call()); });
    // Far more than the deadline, far less than the sound library's own 30 seconds.
    const bool answered = answer.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    if (!answered) server_.resume();
    caller.join();
    return answered ? answer.get() : "no answer";
  };

  // While paused, a mute read must fail with the timeout text. The listing after it must also time
  // out, this time at the reconnect step, with the enumerator prefix.
  server_.pause();
  EXPECT_EQ(answered_while_stopped([&] {
              auto muted = backend_->get_device_mute("mic_feed");
              return muted ? "answered" : muted.error();
            }),
            "Timeout (0x00000008)");
  // The connection is rebuilt: connecting to the stopped server meets the deadline as well.
  EXPECT_EQ(answered_while_stopped([&] {
              auto devices = backend_->list_capture_devices();
              return devices ? "answered" : devices.error();
            }),
            "Failed to create device enumerator: Timeout (0x00000008)");
  server_.resume();

  // Once resumed, calls succeed again and the mute is read back as set.
  ASSERT_TRUE(backend_->set_device_mute("mic_feed", true));
  EXPECT_TRUE(*backend_->get_device_mute("mic_feed"));
}

// The AudioController facade and the free list_audio_sessions take no address. They reach whatever
// server the client environment names, which is set here from this server's variables.
TEST(PlatformAudioBackend, TheFacadeAndTheFreeListingUseTheDefaultServer) {
  PulseServer server;
  for (const auto& [key, value] : server.client_env()) setenv(key.c_str(), value.c_str(), 1);
  AudioController controller;
  const auto device = controller.get_default_capture_device();
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ(device->id, "mic_feed");
  ASSERT_TRUE(controller.set_device_mute("mic_silent", true));
  EXPECT_TRUE(*controller.get_device_mute("mic_silent"));
  auto player = server.play_silence();
  EXPECT_TRUE(wait_until([&] {
    auto sessions = list_audio_sessions(false);
    return sessions && sessions->size() == 1 && sessions->at(0).name == "pacat";
  }));
  ASSERT_TRUE(controller.set_app_session_mute("render:pacat", true));
  EXPECT_TRUE(controller.list_audio_sessions(false)->at(0).is_muted);
}

}  // namespace
}  // namespace tavu::audio

/*
 * Tests the voice gate worker against FakeCapture, a capture service that logs each device
 * request, configuration query, build, play and close as a string, and lets the test push buffers
 * and errors into the latest stream by hand. run_worker drives the worker to the end with a fixed
 * list of commands and compares the event log. The GateThroughWorker fixture keeps the worker
 * running, so buffers delivered on the test thread reach the mute callback registered through the
 * channel. Dropping the sender is what ends the worker, so every run must release its sender
 * before joining.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/voice_gate/capture.h"
#include "audio/voice_gate/voice_gate.h"

namespace tavu::audio {
namespace {

using namespace std::chrono_literals;

// A capture service that records every request, and whose streams the test feeds by hand.
class FakeCapture : public CaptureService {
 public:
  struct Options {
    bool has_device = true;
    bool has_config = true;
    InputConfig config{1, 48000, SampleFormat::f32};
    int failing_builds = 0;  // the first builds that fail
    bool play_fails = false;
  };

  explicit FakeCapture(Options options) : options_(options) {}

  std::vector<std::string> log() {
    std::lock_guard lock(mutex_);
    return log_;
  }

  // Waits until `count` streams have been built; false after a generous limit.
  bool wait_for_streams(size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate is checked under mutex_, and Stream's constructor notifies changed_ after
    // registering, so a stream built before the wait starts is still counted.
    return changed_.wait_for(lock, 10s, [&] { return streams_.size() >= count; });
  }

  // Reports an error on the latest stream, as the capture thread would; it delivers nothing more.
  void fail_latest() {
    // Only the lookup holds mutex_. The callback runs after the lock is released, because work it
    // sets off may reach note or the Stream constructor, and both take the same mutex.
    ErrorCallback* on_error;
    {
      std::lock_guard lock(mutex_);
      on_error = errors_.back();
    }
    (*on_error)(StreamError::device_not_available());
  }

  // Whether a default device is there from now on.
  void set_device_present(bool present) { device_present_ = present; }

  // Waits until `count` requests for the default device have been made.
  bool wait_for_device_requests(size_t count) {
    std::unique_lock lock(mutex_);
    // std::count returns a signed count, hence the cast of `count` before comparing.
    return changed_.wait_for(lock, 20s, [&] { return std::count(log_.begin(), log_.end(), "device") >= long(count); });
  }

  // Delivers a buffer on the latest stream, as the capture thread would.
  void deliver(std::span<const float> samples) {
    DataCallback* on_data;
    {
      std::lock_guard lock(mutex_);
      on_data = streams_.back();
    }
    (*on_data)(samples);
  }

  std::unique_ptr<InputDevice> default_input_device() override;

 private:
  class Device;
  class Stream;

  void note(std::string event) {
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(event));
    changed_.notify_all();
  }

  Options options_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> log_;
  std::vector<DataCallback*> streams_;
  std::vector<ErrorCallback*> errors_;
  int builds_ = 0;
  // Atomic because the test thread sets it while the worker thread reads it in
  // default_input_device.
  std::atomic<bool> device_present_{true};
};

class FakeCapture::Stream : public CaptureStream {
 public:
  Stream(FakeCapture& capture, DataCallback on_data, ErrorCallback on_error)
      : capture_(capture), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {
    // The stream registers pointers to its own callback members, so deliver and fail_latest always
    // target the most recently built stream.
    std::lock_guard lock(capture_.mutex_);
    capture_.streams_.push_back(&on_data_);
    capture_.errors_.push_back(&on_error_);
    capture_.changed_.notify_all();
  }
  ~Stream() override { capture_.note("close"); }
  Status play() override {
    capture_.note("play");
    if (capture_.options_.play_fails) return make_error("cannot start");
    return {};
  }

 private:
  FakeCapture& capture_;
  DataCallback on_data_;
  ErrorCallback on_error_;
};

class FakeCapture::Device : public InputDevice {
 public:
  explicit Device(FakeCapture& capture) : capture_(capture) {}
  Result<InputConfig> default_input_config() override {
    capture_.note("config");
    if (!capture_.options_.has_config) return make_error("no configuration");
    return capture_.options_.config;
  }
  Result<std::unique_ptr<CaptureStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                            ErrorCallback on_error) override {
    capture_.note("build " + std::to_string(config.channels) + "x" + std::to_string(config.sample_rate));
    // The counter advances on every build, failed or not. With failing_builds = 1, the first build
    // sees 0 < 1 and fails, and the second sees 1 < 1 and succeeds.
    if (capture_.builds_++ < capture_.options_.failing_builds) return make_error("cannot build");
    return std::unique_ptr<CaptureStream>(std::make_unique<Stream>(capture_, std::move(on_data), std::move(on_error)));
  }

 private:
  FakeCapture& capture_;
};

std::unique_ptr<InputDevice> FakeCapture::default_input_device() {
  // Presence is read before the request is logged. A test that sees the third "device" entry and
  // then sets the device present cannot change that request's outcome, so the count of failed
  // tries stays exact.
  const bool present = device_present_;  // as it was when the request was noted
  note("device");
  if (!options_.has_device || !present) return nullptr;
  return std::make_unique<Device>(*this);
}

// Runs the worker on its own thread, sends `commands`, closes the channel and waits for the end.
std::vector<std::string> run_worker(FakeCapture& capture, std::vector<VoiceGateCommand> commands) {
  auto [sender, receiver] = make_channel<VoiceGateCommand>();
  std::thread worker(
      [&capture, receiver = std::move(receiver)]() mutable { voice_gate_worker(std::move(receiver), capture); });
  // Each send is expected to succeed because the worker still holds the receiver.
  for (auto& command : commands) EXPECT_TRUE(sender.send(std::move(command)));
  { auto closing = std::move(sender); }
  worker.join();
  return capture.log();
}

using Log = std::vector<std::string>;

TEST(VoiceGateWorker, OpensTheStreamAsTheDeviceAllows) {
  struct Case {
    const char* name;
    FakeCapture::Options options;
    std::vector<VoiceGateCommand> commands;
    Log log;
  };
  const InputConfig stereo{2, 44100, SampleFormat::f32};
  const InputConfig sixteen_bit{1, 48000, SampleFormat::i16};
  // Each log lists the FakeCapture events in order. A missing "close" means no stream was ever
  // built, and a single "play" means a later SetEnabled{true} left the existing stream alone, even
  // when its start had failed.
  Case cases[] = {
      {"true opens, channel close closes",
       {},
       {SetEnabled{true}},
       {"device", "config", "build 1x48000", "play", "close"}},
      {"true twice opens one stream",
       {.config = stereo},
       {SetEnabled{true}, SetEnabled{true}},
       {"device", "config", "build 2x44100", "play", "close"}},
      {"false with no stream does nothing", {}, {SetEnabled{false}, SetThreshold{0.1f}, SetDelay{5}, ResetTimer{}}, {}},
      {"false closes, true opens anew",
       {},
       {SetEnabled{true}, SetEnabled{false}, SetEnabled{true}},
       {"device", "config", "build 1x48000", "play", "close", "device", "config", "build 1x48000", "play", "close"}},
      {"no default device", {.has_device = false}, {SetEnabled{true}, SetEnabled{true}}, {"device", "device"}},
      {"no default configuration", {.has_config = false}, {SetEnabled{true}}, {"device", "config"}},
      {"16-bit format leaves the gate closed",
       {.config = sixteen_bit},
       {SetEnabled{true}, SetEnabled{false}},
       {"device", "config"}},
      {"a failed build is retried by the next true",
       {.failing_builds = 1},
       {SetEnabled{true}, SetEnabled{true}},
       {"device", "config", "build 1x48000", "device", "config", "build 1x48000", "play", "close"}},
      {"a failed start keeps the stream",
       {.play_fails = true},
       {SetEnabled{true}, SetEnabled{true}},
       {"device", "config", "build 1x48000", "play", "close"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCapture capture(c.options);
    EXPECT_EQ(run_worker(capture, std::move(c.commands)), c.log);
  }
}

TEST(VoiceGateWorker, SixteenBitFormatIsSilent) {
  // An i16 default configuration stops the worker before any build, as the table case shows; this
  // test checks that it also writes nothing to stdout or stderr.
  FakeCapture capture({.config = {1, 48000, SampleFormat::i16}});
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  run_worker(capture, {SetEnabled{true}});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// Commands reach the stream's callback through the shared cells.
class GateThroughWorker : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = make_channel<VoiceGateCommand>();
    // Kept in an optional so TearDown can destroy it to close the channel before joining the
    // worker.
    sender_.emplace(std::move(tx));
    worker_ = std::thread([this, rx = std::move(rx)]() mutable { voice_gate_worker(std::move(rx), capture_); });
    // Registration goes through the same channel as the test's own commands, so the callback is
    // installed before any command the tests send afterwards.
    register_mute_callback(*sender_, [this](bool muted) {
      std::lock_guard lock(mutex_);
      calls_.push_back(muted);
    });
  }
  void TearDown() override {
    sender_.reset();
    worker_.join();
  }

  void quiet(size_t buffers) {
    // 480 samples at the default 48000 Hz is 10 ms of silence per buffer.
    std::vector<float> buffer(480, 0.0f);
    for (size_t i = 0; i < buffers; ++i) capture_.deliver(buffer);
  }
  std::vector<bool> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  FakeCapture capture_{{}};
  std::optional<VoiceGateSender> sender_;
  std::thread worker_;
  std::mutex mutex_;
  std::vector<bool> calls_;
};

TEST_F(GateThroughWorker, SettingsSentBeforeOpeningApply) {
  sender_->send(SetDelay{100});  // limit 4800 samples at 48000 Hz
  sender_->send(SetEnabled{true});
  ASSERT_TRUE(capture_.wait_for_streams(1));
  // Ten buffers reach exactly 4800 samples and must not mute; the eleventh brings the count to
  // 5280, past the limit, and mutes once. The delay sent before the stream existed was therefore
  // applied to it.
  quiet(10);
  EXPECT_TRUE(calls().empty());
  quiet(1);
  EXPECT_EQ(calls(), std::vector<bool>{true});
}

TEST_F(GateThroughWorker, NewStreamStartsAFreshCountAndKeepsTheSettings) {
  sender_->send(SetDelay{100});
  sender_->send(SetThreshold{0.5f});
  sender_->send(SetEnabled{true});
  ASSERT_TRUE(capture_.wait_for_streams(1));
  // 8 quiet buffers (3840 samples) on the first stream. If the count carried over, the next 10
  // buffers would make 8640 samples and mute early.
  quiet(8);
  sender_->send(SetEnabled{false});
  sender_->send(SetEnabled{true});
  ASSERT_TRUE(capture_.wait_for_streams(2));
  quiet(10);
  EXPECT_TRUE(calls().empty());
  // The sample level still counts as quiet, so this eleventh buffer on the new stream is the one
  // that mutes.
  std::vector<float> half_scale(480, 0.4f);  // below the threshold 0.5 sent earlier
  capture_.deliver(half_scale);
  EXPECT_EQ(calls(), std::vector<bool>{true});
}

// The device gone and back (a sound server restarted): a new stream once there is a device again,
// a pause after each try, with the settings as they were and a fresh count.
TEST_F(GateThroughWorker, StreamErrorOpensANewStreamOnceADeviceIsThereAgain) {
  sender_->send(SetDelay{100});
  sender_->send(SetThreshold{0.5f});
  sender_->send(SetEnabled{true});
  ASSERT_TRUE(capture_.wait_for_streams(1));
  quiet(8);
  // From here every device request returns nothing until the test sets the device present again.
  capture_.set_device_present(false);
  const auto failed = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  capture_.fail_latest();
  // Because presence is read before each request is logged, the third request has already found no
  // device when this wait returns.
  ASSERT_TRUE(capture_.wait_for_device_requests(3));  // the first opening and two tries that found none
  capture_.set_device_present(true);
  ASSERT_TRUE(capture_.wait_for_streams(2));
  // At least three pauses pass between the error and the second stream: one before each of the two
  // failed tries and one before the try that succeeds.
  EXPECT_GE(std::chrono::steady_clock::now() - failed, 3 * kGateReopenPause);
  // Only the stream error is printed; the tries that found no device print nothing.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "an error occurred on voice gate stream: The requested device is no longer available. For example, it "
            "has been unplugged.\n");
  const auto log = capture_.log();
  // The failed stream is closed exactly once, and the failed tries build nothing, so there is
  // nothing else to close.
  EXPECT_EQ(std::count(log.begin(), log.end(), "close"), 1);

  // The count restarts on the new stream: the 8 buffers from before the error do not combine with
  // these 10. The threshold 0.5 is kept, so the 0.4 buffer still counts as quiet.
  quiet(10);
  EXPECT_TRUE(calls().empty());
  std::vector<float> below_threshold(480, 0.4f);
  capture_.deliver(below_threshold);
  EXPECT_EQ(calls(), std::vector<bool>{true});
}

TEST(RegisterMuteCallback, DropsTheCallableWhenTheWorkerIsGone) {
  auto [sender, receiver] = make_channel<VoiceGateCommand>();
  { auto gone = std::move(receiver); }
  auto owned = std::make_shared<int>(0);
  std::weak_ptr<int> watched = owned;
  register_mute_callback(sender, [owned = std::move(owned)](bool) {});
  // The lambda held the only other owner of `owned`. The pointer expires only if
  // register_mute_callback let go of the callable after the send failed.
  EXPECT_TRUE(watched.expired());
}

TEST(RegisterMuteCallback, SendsSetCallback) {
  auto [sender, receiver] = make_channel<VoiceGateCommand>();
  bool called_with = false;
  register_mute_callback(sender, [&](bool muted) { called_with = muted; });
  // try_recv returns the command at once, with no worker thread running, so register_mute_callback
  // must have sent it before returning.
  auto command = receiver.try_recv();
  ASSERT_TRUE(command.has_value());
  auto* set = std::get_if<SetCallback>(&*command);
  ASSERT_NE(set, nullptr);
  // Calling the stored callback reaches the lambda passed in, with the flag unchanged.
  set->callback(true);
  EXPECT_TRUE(called_with);
}

}  // namespace
}  // namespace tavu::audio

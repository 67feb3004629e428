/*
 * Tests on_gate_samples, which handles each buffer of a voice gate capture stream. A buffer whose
 * RMS is below the threshold adds its frame count to silent_frames; any other buffer resets the
 * count and clears triggered. Once the count exceeds sample_rate × delay_ms / 1000, triggered is
 * set and a registered MuteCallback gets true, once per silent period. Threshold, delay, reset
 * flag and callback sit in lock cells of VoiceGateShared that are read on every buffer. A poisoned
 * cell other than the reset flag makes the call throw FatalStop.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <latch>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/voice_gate/capture.h"
#include "audio/voice_gate/voice_gate.h"

namespace tavu::audio {
namespace {

// One capture stream's view of the gate: its counter, the shared cells and what the callback saw.
struct Gate {
  Gate(uint32_t rate, uint64_t delay_ms, float threshold, uint16_t channels = 1) {
    counter.sample_rate = rate;
    counter.channels = channels;
    **shared.delay_ms->lock() = delay_ms;
    **shared.threshold->lock() = threshold;
    register_callback();
  }

  // The lambda captures this, so a Gate must stay in place after registering. Each recorded value
  // lets a step count calls.
  void register_callback() {
    **shared.callback->lock() = MuteCallback([this](bool muted) { calls.push_back(muted); });
  }

  // `samples` counts every channel's samples: a buffer of that many floats.
  void feed(size_t buffers, size_t samples, float value) {
    // All samples are equal, so the RMS is the value itself; quiet's 0.001 is far below every
    // threshold used.
    std::vector<float> buffer(samples, value);
    for (size_t i = 0; i < buffers; ++i) on_gate_samples(buffer, counter, shared);
  }

  GateCounter counter;
  VoiceGateShared shared;
  std::vector<bool> calls;
};

using Action = std::function<void(Gate&)>;

// 480 mono samples are 10 ms at 48000 Hz, so with a 1000 ms delay, 100 quiet buffers reach the
// 48000-frame limit exactly.
Action quiet(size_t buffers, size_t samples = 480) {
  return [=](Gate& g) { g.feed(buffers, samples, 0.001f); };
}
Action level(float value, size_t samples = 480) {
  return [=](Gate& g) { g.feed(1, samples, value); };
}
Action loud() { return level(0.5f); }
Action empty() {
  return [](Gate& g) { on_gate_samples({}, g.counter, g.shared); };
}
Action reset_timer() {
  return [](Gate& g) { **g.shared.reset->lock() = true; };
}
Action set_delay(uint64_t delay_ms) {
  return [=](Gate& g) { **g.shared.delay_ms->lock() = delay_ms; };
}
Action unregister() {
  return [](Gate& g) { **g.shared.callback->lock() = std::nullopt; };
}
Action register_again() {
  return [](Gate& g) { g.register_callback(); };
}

struct Step {
  const char* what;
  Action action;
  size_t calls;            // callback calls so far
  uint64_t silent_frames;  // the count afterwards
  bool triggered;
};

struct Case {
  const char* name;
  uint32_t rate;
  uint64_t delay_ms;
  float threshold;
  std::vector<Step> steps;
  uint16_t channels = 1;
};

// A buffer of NaN samples has a NaN RMS, which the NaN case expects to reset the count like a
// sound.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Firing needs strictly more frames than the limit. At 48000 Hz and 1000 ms the limit is 48000, so
// the 100th buffer does not fire and the 101st, at 48480, does. In stereo, 960 samples add 480
// frames.
const std::vector<Case> kCases = {
    {"an empty buffer changes nothing",
     48000,
     1000,
     0.05f,
     {{"quiet", quiet(3), 0, 1440, false}, {"empty", empty(), 0, 1440, false}}},
    {"rms equal to the threshold counts as sound",
     48000,
     1000,
     0.25f,
     {{"quiet", quiet(3), 0, 1440, false},
      {"at the threshold", level(0.25f), 0, 0, false},
      {"just below", level(0.2499f), 0, 480, false}}},
    {"delay 0 fires on the first quiet buffer",
     48000,
     0,
     0.05f,
     {{"first quiet buffer", quiet(1), 1, 480, true}, {"more", quiet(5), 1, 2880, true}}},
    {"threshold 0 never fires",
     48000,
     0,
     0.0f,
     {{"digital silence", level(0.0f), 0, 0, false}, {"quiet", quiet(500), 0, 0, false}}},
    {"NaN samples count as sound",
     48000,
     1000,
     0.05f,
     {{"quiet", quiet(2), 0, 960, false}, {"NaN", level(kNaN), 0, 0, false}}},
    {"mono 48000 Hz, 1000 ms: once, after more than 48000 quiet samples",
     48000,
     1000,
     0.05f,
     {{"exactly the limit", quiet(100), 0, 48000, false},
      {"past it", quiet(1), 1, 48480, true},
      {"silence goes on", quiet(300), 1, 192480, true},
      {"a sound ends the period", loud(), 1, 0, false},
      {"a full new period", quiet(100), 1, 48000, false},
      {"fires again", quiet(1), 2, 48480, true}}},
    {"stereo 48000 Hz, 1000 ms: after more than 48000 quiet frames, not samples",
     48000,
     1000,
     0.05f,
     {{"0.5 s of 480-frame buffers", quiet(50, 960), 0, 24000, false},
      {"exactly the delay", quiet(50, 960), 0, 48000, false},
      {"past it", quiet(1, 960), 1, 48480, true}},
     2},
    {"six channels count frames too",
     48000,
     100,
     0.05f,
     {{"exactly the delay", quiet(10, 2880), 0, 4800, false}, {"past it", quiet(1, 2880), 1, 5280, true}},
     6},
    {"ResetTimer starts the period again from the next buffer",
     48000,
     1000,
     0.05f,
     {{"fired", quiet(101), 1, 48480, true},
      {"reset asked", reset_timer(), 1, 48480, true},
      {"next buffer counts from 0", quiet(1), 1, 480, false},
      {"full period again", quiet(99), 1, 48000, false},
      {"fires again", quiet(1), 2, 48480, true}}},
    {"a raised delay clears triggered and fires at the new limit",
     48000,
     1000,
     0.05f,
     {{"fired", quiet(101), 1, 48480, true},
      {"delay 2000", set_delay(2000), 1, 48480, true},
      {"below the new limit", quiet(99), 1, 96000, false},
      {"past it", quiet(1), 2, 96480, true}}},
    {"a lowered delay fires at once",
     48000,
     1000,
     0.05f,
     {{"half way", quiet(50), 0, 24000, false},
      {"delay 100", set_delay(100), 0, 24000, false},
      {"next buffer", quiet(1), 1, 24480, true}}},
    // 48000 times this delay (about 12,000 years) is just above 2^64: a wrapping limit is tiny.
    {"a delay too long for the limit's multiplication never completes",
     48000,
     384307168202283,
     0.05f,
     {{"a second of silence", quiet(101), 0, 48480, false}, {"a minute", quiet(6000), 0, 2928480, false}}},
    {"silence completed before any callback",
     48000,
     1000,
     0.05f,
     {{"no callback", unregister(), 0, 0, false},
      {"silence completes", quiet(101), 0, 48480, true},
      {"callback registered", register_again(), 0, 48480, true},
      {"silence goes on", quiet(100), 0, 96480, true},
      {"a sound", loud(), 0, 0, false},
      {"a new period", quiet(101), 1, 48480, true}}},
};

// Steps run in order on one Gate per case. At the end, every recorded call must have been true.
TEST(OnGateSamples, FollowsTheSilenceCount) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Gate gate(c.rate, c.delay_ms, c.threshold, c.channels);
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.what);
      step.action(gate);
      EXPECT_EQ(gate.calls.size(), step.calls);
      EXPECT_EQ(gate.counter.silent_frames, step.silent_frames);
      EXPECT_EQ(gate.counter.triggered, step.triggered);
    }
    for (bool muted : gate.calls) EXPECT_TRUE(muted);
  }
}

TEST(OnGateSamples, SumsSquaresInSinglePrecisionInSampleOrder) {
  // 1.0 then 2^-13 a hundred times: each square (2^-26) vanishes beside 1.0 in float arithmetic,
  // so the sum stays 1.0; in double it would be 1 + 100 * 2^-26.
  std::vector<float> samples(101, std::ldexp(1.0f, -13));
  samples[0] = 1.0f;
  // This is the RMS from a float sum of exactly 1.0 over 101 samples.
  const float rms_in_float = std::sqrt(1.0f / 101.0f);
  // One step above that RMS the buffer is quiet and counts all 101 frames; at exactly that RMS it
  // is sound. This holds only if the sum is built as the comment above describes.
  for (const auto& [threshold, silent] :
       {std::pair{std::nextafter(rms_in_float, 1.0f), uint64_t{101}}, std::pair{rms_in_float, uint64_t{0}}}) {
    Gate gate(48000, 1000, threshold);
    on_gate_samples(samples, gate.counter, gate.shared);
    EXPECT_EQ(gate.counter.silent_frames, silent) << threshold;
  }
}

TEST(OnGateSamples, BusyResetLockIsSeenAtALaterBuffer) {
  Gate gate(48000, 1000, 0.05f);
  quiet(10)(gate);
  reset_timer()(gate);
  // held signals that the lock is taken. release keeps the holder waiting until the busy buffer is
  // done.
  std::latch held(1), release(1);
  std::thread holder([&] {
    auto lock = gate.shared.reset->lock();
    held.count_down();
    release.wait();
  });
  held.wait();
  quiet(1)(gate);
  // The gate does not wait for the busy cell. The reset is skipped for now, and the count goes on:
  // 4800 + 480 = 5280.
  EXPECT_EQ(gate.counter.silent_frames, 5280u);
  release.count_down();
  holder.join();
  quiet(1)(gate);
  // Once the lock is free the pending reset applies, and the count restarts from this buffer's 480
  // frames; the flag is then cleared.
  EXPECT_EQ(gate.counter.silent_frames, 480u);
  EXPECT_FALSE(**gate.shared.reset->lock());
}

// Throwing while holding the lock poisons the cell by ordinary unwinding, without run_guarded.
template <class T>
void poison(Guarded<T>& cell) {
  try {
    auto lock = cell.lock();
    throw std::runtime_error("unwinding while holding the lock");
  } catch (const std::runtime_error&) {
  }
}

TEST(OnGateSamples, PoisonedResetLockCountsAsBusy) {
  Gate gate(48000, 1000, 0.05f);
  quiet(10)(gate);
  reset_timer()(gate);
  poison(*gate.shared.reset);
  quiet(1)(gate);
  // A poisoned reset cell is skipped like a busy one instead of stopping the stream.
  EXPECT_EQ(gate.counter.silent_frames, 5280u);
}

TEST(OnGateSamples, PoisonedCellStopsTheCallback) {
  struct Case {
    const char* cell;
    std::function<void(VoiceGateShared&)> poison_it;
  };
  const Case cases[] = {
      {"threshold", [](VoiceGateShared& s) { poison(*s.threshold); }},
      {"delay", [](VoiceGateShared& s) { poison(*s.delay_ms); }},
      {"callback", [](VoiceGateShared& s) { poison(*s.callback); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    // Delay 0 makes the first quiet buffer due to fire, so any missed check would show up as a
    // call.
    Gate gate(48000, 0, 0.05f);
    c.poison_it(gate.shared);
    EXPECT_THROW(quiet(1)(gate), FatalStop);
    EXPECT_TRUE(gate.calls.empty());
  }
}

TEST(OnGateSamples, CallbackRunsUnderItsLock) {
  Gate gate(48000, 0, 0.05f);
  bool lock_was_busy = false;
  **gate.shared.callback->lock() =
      MuteCallback([&](bool) { std::thread([&] { lock_was_busy = !gate.shared.callback->try_lock(); }).join(); });
  quiet(1)(gate);
  EXPECT_TRUE(lock_was_busy);
}

TEST(OnGateStreamError, WritesOneLineToStandardError) {
  struct Case {
    StreamError error;
    std::string line;
  };
  // Each error becomes one line: a fixed prefix, the error's description, then a newline.
  const Case cases[] = {
      {StreamError::device_not_available(),
       "an error occurred on voice gate stream: The requested device is no longer available. For example, it has "
       "been unplugged.\n"},
      {StreamError::backend_specific("Connection terminated"),
       "an error occurred on voice gate stream: A backend-specific error has occurred: Connection terminated\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    on_gate_stream_error(c.error);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
  }
}

}  // namespace
}  // namespace tavu::audio

/*
 * Keeps one peak-detecting PulseAudio record stream open per key ("source:" plus a name, or
 * "sink-input:" plus an index) in meters_, so that repeated reads don't have to wait for a new
 * stream. Each stream's read callback keeps the highest absolute sample seen since the last read,
 * and Meter::read hands that value out and resets it. A repeating timer on the meters' context
 * closes meters that have not been read for idle_limit, and frees itself once no meters remain.
 * clear() drops every meter and the timer when the context goes away; all calls need the main loop
 * locked.
 */
#include "audio/pulse/peak_meters.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "audio/pulse/pulse_queries.h"

namespace tavu::audio::pulse {
namespace {

using Clock = std::chrono::steady_clock;
// Checked once per sweep_interval, so a meter can outlive its last read by up to about six
// seconds.
constexpr auto idle_limit = std::chrono::seconds(5);
constexpr pa_usec_t sweep_interval = 1000 * PA_USEC_PER_MSEC;
// How long source_peak waits on a new meter for its first value or its failure.
constexpr pa_usec_t first_value_limit = 200 * PA_USEC_PER_MSEC;

}  // namespace

// Held by shared_ptr, while the stream callbacks get a raw pointer to it; the destructor detaches
// them first, so no callback can reach a freed Meter.
struct PeakMeters::Meter {
  PulseConnection* connection = nullptr;
  pa_stream* stream = nullptr;
  float highest = 0.0f;  // since the last read
  bool fresh = false;    // a value came since the last read
  // Returned again by read when no value came since the previous read.
  float last = 0.0f;
  // Set by the first value ever, which is what source_peak waits for.
  bool any_value = false;
  // Starts at creation, so a meter that was never read is not closed at the first sweep.
  Clock::time_point last_read = Clock::now();

  // The stream is null only when pa_stream_new failed in open.
  ~Meter() {
    if (!stream) return;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }

  // Creating and ready streams count as good; a failed or terminated stream counts as failed.
  bool failed() const { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }

  // If 0.2, 0.7 and 0.4 arrive, read returns 0.7 and resets; a second read with nothing new
  // returns 0.7 again.
  float read() {
    last_read = Clock::now();
    if (fresh) {
      last = highest;
      highest = 0.0f;
      fresh = false;
    }
    return last;
  }
};

namespace {

// Runs on the loop thread and drains every readable fragment, dropping each one after peek, holes
// included. The final signal wakes source_peak's wait for a first value.
void meter_read_cb(pa_stream* stream, size_t, void* userdata) {
  auto* meter = static_cast<PeakMeters::Meter*>(userdata);
  const void* data = nullptr;
  size_t bytes = 0;
  while (pa_stream_readable_size(stream) > 0) {
    if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
    if (data) {  // null data with a size is a hole
      const auto* samples = static_cast<const float*>(data);
      for (size_t i = 0; i < bytes / sizeof(float); ++i) {
        const float level = std::fabs(samples[i]);
        if (!meter->fresh || level > meter->highest) meter->highest = level;
        meter->fresh = true;
        meter->any_value = true;
      }
    }
    pa_stream_drop(stream);
  }
  meter->connection->signal();
}

// Waking the waiters makes them check failed() again.
void meter_state_cb(pa_stream*, void* userdata) { static_cast<PeakMeters::Meter*>(userdata)->connection->signal(); }

}  // namespace

PeakMeters::PeakMeters(PulseConnection& connection) : connection_(connection) {}

PeakMeters::~PeakMeters() { clear(); }

// Meters still held by a waiting source_peak caller live on until it lets them go.
void PeakMeters::clear() {
  meters_.clear();
  if (sweep_) {
    pa_threaded_mainloop_get_api(connection_.mainloop())->time_free(sweep_);
    sweep_ = nullptr;
  }
  sweep_context_ = nullptr;
}

// Returns the live meter for key, or replaces a failed one; returns nullptr when the stream cannot
// be made or connected, in which case the local shared_ptr destroys the half-made meter.
std::shared_ptr<PeakMeters::Meter> PeakMeters::open(pa_context* context, const std::string& key,
                                                    const std::string& source, uint32_t monitor_stream) {
  if (auto found = meters_.find(key); found != meters_.end()) {
    if (!found->second->failed()) return found->second;
    meters_.erase(found);  // its source or stream went away
  }
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 25, 1};
  auto meter = std::make_shared<Meter>();
  meter->connection = &connection_;
  meter->stream = pa_stream_new(context, "Peak meter", &spec, nullptr);
  if (!meter->stream) return nullptr;
  // Records only that sink input from the monitor source.
  if (monitor_stream != PA_INVALID_INDEX) pa_stream_set_monitor_stream(meter->stream, monitor_stream);
  pa_stream_set_read_callback(meter->stream, meter_read_cb, meter.get());
  pa_stream_set_state_callback(meter->stream, meter_state_cb, meter.get());
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // One float per fragment delivers each peak as soon as the server has it.
  attr.fragsize = sizeof(float);
  const auto flags =
      static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(meter->stream, source.c_str(), &attr, flags) < 0) return nullptr;

  // The timer belongs to one context, so a new context needs a new timer.
  if (!sweep_ || sweep_context_ != context) {
    if (sweep_) pa_threaded_mainloop_get_api(connection_.mainloop())->time_free(sweep_);
    sweep_ = pa_context_rttime_new(context, pa_rtclock_now() + sweep_interval, sweep_cb, this);
    sweep_context_ = context;
  }
  // The key is absent here, because a found live meter returned early and a failed one was erased.
  return meters_.emplace(key, std::move(meter)).first->second;
}

Result<float> PeakMeters::source_peak(pa_context* context, const std::string& source) {
  const std::string key = "source:" + source;
  const bool is_new = meters_.find(key) == meters_.end();
  if (is_new) {
    // The stream would take an empty or unknown name for the default source.
    if (auto found = query_source(connection_, context, source); !found) return make_error(found.error());
  }
  // This local owner keeps the meter alive through the wait, even if clear() runs meanwhile.
  const std::shared_ptr<Meter> meter = open(context, key, source, PA_INVALID_INDEX);
  if (!meter) return make_error(connection_.context_error());
  if (is_new) {
    // Wait for the stream to come up and, briefly, for its first value.
    (void)connection_.wait_for(first_value_limit, [&] { return meter->any_value || meter->failed(); });
  }
  if (meter->failed()) {
    // Another reader may have replaced it while this one waited.
    if (auto found = meters_.find(key); found != meters_.end() && found->second == meter) meters_.erase(found);
    return make_error(connection_.context_error());
  }
  // If the wait timed out with no value, this returns 0.
  return meter->read();
}

// No wait happens here; a meter that cannot be opened also reads 0.
float PeakMeters::sink_input_peak(pa_context* context, uint32_t sink_input, const std::string& monitor_source) {
  const auto meter = open(context, "sink-input:" + std::to_string(sink_input), monitor_source, sink_input);
  return meter ? meter->read() : 0.0f;
}

void PeakMeters::close_idle() {
  const auto now = Clock::now();
  std::erase_if(meters_, [&](const auto& entry) { return now - entry.second->last_read > idle_limit; });
}

// Fires on the loop thread and reschedules itself on sweep_context_ until close_idle leaves no
// meters.
void PeakMeters::sweep_cb(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
  auto* self = static_cast<PeakMeters*>(userdata);
  self->close_idle();
  if (self->meters_.empty()) {
    api->time_free(event);
    self->sweep_ = nullptr;
    self->sweep_context_ = nullptr;
    return;
  }
  pa_context_rttime_restart(self->sweep_context_, event, pa_rtclock_now() + sweep_interval);
}

}  // namespace tavu::audio::pulse

#pragma once
// Peak meters: one peak-detecting record stream per source (or per playback stream) while it
// is being read. A fresh stream needs ~45 ms for its first value, too slow for a 33 ms level
// feed, so meters stay open and are closed once nobody has read them for a while.

#include <pulse/pulseaudio.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "audio/pulse/pulse_connection.h"
#include "support/result.h"

namespace tavu::audio::pulse {

class PeakMeters {
 public:
  explicit PeakMeters(PulseConnection& connection);
  ~PeakMeters();  // main loop locked
  PeakMeters(const PeakMeters&) = delete;
  PeakMeters& operator=(const PeakMeters&) = delete;

  // The highest level of the source since the last read (the last value when none came since).
  // A new meter waits briefly for its first value. Main loop locked, context ready.
  Result<float> source_peak(pa_context* context, const std::string& source);

  // The same for one sink input, measured on its sink's monitor; a new meter answers 0 at once.
  float sink_input_peak(pa_context* context, uint32_t sink_input, const std::string& monitor_source);

  // Closes every meter (the context is going away). Main loop locked.
  void clear();

  std::size_t open_count() const { return meters_.size(); }

  struct Meter;

 private:
  std::shared_ptr<Meter> open(pa_context* context, const std::string& key, const std::string& source,
                              uint32_t monitor_stream);
  void close_idle();
  static void sweep_cb(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);

  PulseConnection& connection_;
  // Shared: a caller waiting for a meter's first value keeps it alive while others drop it (its
  // source went away, or the connection with every meter). The last owner holds the main loop.
  std::map<std::string, std::shared_ptr<Meter>> meters_;
  pa_time_event* sweep_ = nullptr;
  pa_context* sweep_context_ = nullptr;
};

}  // namespace tavu::audio::pulse

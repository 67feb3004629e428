#pragma once
// The server queries and changes the backend needs, as owned records. All with the main loop
// locked and a ready context.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "audio/pulse/pulse_connection.h"
#include "support/result.h"

namespace tavu::audio::pulse {

struct ServerRecord {
  std::string default_sink;
  std::string default_source;
};

struct SourceRecord {
  uint32_t index = PA_INVALID_INDEX;
  std::string name;
  std::string description;
  pa_cvolume volume{};
  bool muted = false;
  bool is_monitor = false;
  pa_sample_spec sample_spec{};
};

struct SinkRecord {
  uint32_t index = PA_INVALID_INDEX;
  std::string monitor_source;
};

// A sink input (playback) or source output (recording).
struct StreamRecord {
  uint32_t index = PA_INVALID_INDEX;
  uint32_t client = PA_INVALID_INDEX;
  uint32_t device = PA_INVALID_INDEX;  // sink or source index
  uint32_t process_id = 0;             // 0 when the stream names no process
  pa_cvolume volume{};
  bool muted = false;
  // What the client says about itself: how sandboxed applications are known.
  std::string app_name;       // application.name
  std::string icon_name;      // application.icon_name
  std::string app_id;         // application.id
  std::string portal_app_id;  // pipewire.access.portal.app_id (Flatpak, under PipeWire)
};

Result<ServerRecord> query_server(PulseConnection& connection, pa_context* context);
Result<std::vector<SourceRecord>> query_sources(PulseConnection& connection, pa_context* context);
Result<SourceRecord> query_source(PulseConnection& connection, pa_context* context, const std::string& name);
Result<SinkRecord> query_sink(PulseConnection& connection, pa_context* context, const std::string& name);
// Sink inputs (capture false) or source outputs (capture true).
Result<std::vector<StreamRecord>> query_streams(PulseConnection& connection, pa_context* context, bool capture);

// `acknowledged` runs on the main loop's thread as the server's answer comes, before any later event.
Status set_source_mute(PulseConnection& connection, pa_context* context, const std::string& name, bool muted,
                       std::function<void()> acknowledged = nullptr);
Status set_source_volume(PulseConnection& connection, pa_context* context, const std::string& name,
                         const pa_cvolume& volume);
Status set_stream_mute(PulseConnection& connection, pa_context* context, bool capture, uint32_t index, bool muted);
Status set_stream_volume(PulseConnection& connection, pa_context* context, bool capture, uint32_t index,
                         const pa_cvolume& volume);

// The scalar desktop mixers show: the loudest channel relative to 100 %.
float volume_scalar(const pa_cvolume& volume);
// The volume with its loudest channel at level (0..1), balance kept.
pa_cvolume scaled_volume(pa_cvolume volume, float level);

}  // namespace tavu::audio::pulse

#include "audio/pulse/pulse_backend.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "audio/pulse/desktop_icons.h"
#include "audio/pulse/peak_meters.h"
#include "audio/pulse/pulse_connection.h"
#include "audio/pulse/pulse_queries.h"
#include "audio/pulse/source_watch.h"
#include "audio/pulse/stream_app.h"
#include "audio/session_groups.h"
#include "audio/session_id.h"

namespace tavu::audio::pulse {
namespace {

// The server's name for its default source.
constexpr const char* kDefaultSource = "@DEFAULT_SOURCE@";

// Volumes outside 0..1 (PulseAudio would amplify) and NaN are refused like an invalid argument.
Status check_level(float level) {
  if (level >= 0.0f && level <= 1.0f) return {};
  return make_error(pulse_error_text(PA_ERR_INVALID));
}

AudioDevice device_of(const SourceRecord& source, bool is_default) {
  return {source.name, source.description, is_default, volume_scalar(source.volume), source.muted};
}

class PulseBackend final : public AudioBackend {
 public:
  // A connection that could not be made leaves every operation failing with its reason.
  explicit PulseBackend(Result<std::shared_ptr<PulseConnection>> connection) {
    if (!connection) {
      unavailable_ = connection.error();
      return;
    }
    connection_ = std::move(*connection);
    meters_.emplace(*connection_);
    MainloopLock lock(*connection_);
    reset_key_ = connection_->add_reset_handler([this] {
      meters_->clear();
      watch_.forget_context();
    });
  }

  ~PulseBackend() override {
    if (!connection_) return;
    MainloopLock lock(*connection_);
    connection_->remove_reset_handler(reset_key_);
    meters_->clear();
    if (watching_) connection_->keep_connected(nullptr);
    watch_.stop();
  }

  // The first observer starts the watch, which keeps the connection from then on.
  void observe_devices(DeviceObserver observer) override {
    if (!connection_) return;
    MainloopLock lock(*connection_);
    const bool first = !watching_;
    watching_ = watching_ || static_cast<bool>(observer);
    watch_.set_observer(std::move(observer));
    if (first && watching_) connection_->keep_connected([this](pa_context* context) { watch_.start(context); });
  }

  // Reaching the server stands for creating the device enumerator, the source list for the
  // enumeration of the endpoints: their failures carry those steps' prefixes.
  Result<std::vector<AudioDevice>> list_capture_devices() override {
    std::optional<MainloopLock> lock;
    auto context = locked_context(lock);
    if (!context) return make_error("Failed to create device enumerator: " + context.error());
    auto sources = query_sources(*connection_, *context);
    if (!sources) return make_error("Failed to enumerate endpoints: " + sources.error());
    std::vector<AudioDevice> devices;
    for (const auto& source : *sources)
      if (!source.is_monitor) devices.push_back(device_of(source, false));
    return devices;
  }

  Result<AudioDevice> get_default_capture_device() override {
    std::optional<MainloopLock> lock;
    auto context = locked_context(lock);
    if (!context) return make_error(context.error());
    // One round trip: the server resolves the name (no source at all: "No such entity").
    auto source = query_source(*connection_, *context, kDefaultSource);
    if (!source) return make_error(source.error());
    // With no microphone the server falls back to a monitor, which is no capture device.
    if (source->is_monitor) return make_error(pulse_error_text(PA_ERR_NOENTITY));
    return device_of(*source, true);
  }

  Result<std::optional<AudioDevice>> find_capture_device(const std::string& id) override {
    std::optional<MainloopLock> lock;
    auto context = locked_context(lock);
    if (!context) return make_error(context.error());
    auto source = query_source(*connection_, *context, id);
    if (!source) {
      if (source.error() == pulse_error_text(PA_ERR_NOENTITY)) return std::optional<AudioDevice>();
      return make_error(source.error());
    }
    if (source->is_monitor) return std::optional<AudioDevice>();
    return std::optional(device_of(*source, false));
  }

  Result<bool> get_device_mute(const std::string& id) override {
    std::optional<MainloopLock> lock;
    auto context = locked_context(lock);
    if (!context) return make_error(context.error());
    auto source = query_source(*connection_, *context, id);
    if (!source) return make_error(source.error());
    return source->muted;
  }

  Status set_device_mute(const std::string& id, bool muted) override {
    std::optional<MainloopLock> lock;
    auto context = locked_context(lock);
    if (!context) return make_error(context.error());
    return set_source_mute(*connection_, *context, id, muted, [&] { watch_.note_mute(id, muted); });
  }

  Status set_device_volume(const std::string& id, float level) override {
    std::optional<MainloopLock> lock;
    auto context = locked_context(lock);
    if (!context) return make_error(context.error());
    auto source = query_source(*connection_, *context, id);
    if (!source) return make_error(source.error());
    if (Status valid = check_level(level); !valid) return valid;
    return set_source_volume(*connection_, *context, id, scaled_volume(source->volume, level));
  }

  Result<float> get_device_peak(const std::string& id) override {
    std::optional<MainloopLock> lock;
    auto context = locked_context(lock);
    if (!context) return make_error(context.error());
    return meters_->source_peak(*context, id);
  }

  // The readings are taken with the audio lock held; names and icons are looked up after.
  Result<std::vector<AudioSession>> list_audio_sessions(bool capture) override {
    auto streams = stream_levels(capture);
    if (!streams) return make_error(streams.error());
    std::map<std::string, std::vector<std::string>> icon_names;  // of applications without a path
    SessionGroups groups(capture, [&](const SessionReading& reading) -> std::optional<std::string> {
      if (reading.path) return app_icon_data_url(*reading.path);
      return desktop_icons()->for_application(icon_names[reading.name]);
    });
    for (auto& [stream, peak] : *streams) {
      StreamApp app = stream_app(stream);
      if (!app.path) icon_names.try_emplace(app.name, std::move(app.icon_names));
      groups.add({std::move(app.name), std::move(app.path), volume_scalar(stream.volume), stream.muted, peak});
    }
    return groups.take();
  }

  Status set_app_session_volume(const std::string& session_id, float level) override {
    return change_sessions(session_id, [&](pa_context* context, bool capture, const StreamRecord& stream) {
      if (Status valid = check_level(level); !valid) return valid;
      return set_stream_volume(*connection_, context, capture, stream.index, scaled_volume(stream.volume, level));
    });
  }

  Status set_app_session_mute(const std::string& session_id, bool muted) override {
    return change_sessions(session_id, [&](pa_context* context, bool capture, const StreamRecord& stream) {
      return set_stream_mute(*connection_, context, capture, stream.index, muted);
    });
  }

 private:
  // The ready context, with the main loop locked in lock from then on.
  Result<pa_context*> locked_context(std::optional<MainloopLock>& lock) {
    if (!connection_) return make_error(unavailable_);
    lock.emplace(*connection_);
    return connection_->context();
  }

  struct Device {
    uint32_t index = PA_INVALID_INDEX;
    std::string name;
    std::string monitor_source;  // of a sink
  };

  // The default sink (capture false) or source (capture true).
  Result<Device> default_device(pa_context* context, bool capture) {
    auto server = query_server(*connection_, context);
    if (!server) return make_error(server.error());
    const std::string& name = capture ? server->default_source : server->default_sink;
    if (name.empty()) return make_error(pulse_error_text(PA_ERR_NOENTITY));
    if (capture) {
      auto source = query_source(*connection_, context, name);
      if (!source) return make_error(source.error());
      if (source->is_monitor) return make_error(pulse_error_text(PA_ERR_NOENTITY));  // no microphone
      return Device{source->index, source->name, {}};
    }
    auto sink = query_sink(*connection_, context, name);
    if (!sink) return make_error(sink.error());
    return Device{sink->index, name, sink->monitor_source};
  }

  // The application streams of the default device with their peaks. PulseAudio cannot monitor
  // a recording stream, so a capture stream's peak is derived: the source's peak at the stream's
  // volume (0 when it is muted).
  Result<std::vector<std::pair<StreamRecord, float>>> stream_levels(bool capture) {
    std::optional<MainloopLock> lock;
    auto context = locked_context(lock);
    if (!context) return make_error(context.error());
    auto device = default_device(*context, capture);
    if (!device) return make_error(device.error());
    auto streams = application_streams(*context, capture, device->index);
    if (!streams) return make_error(streams.error());
    std::optional<float> source_peak;
    if (capture && !streams->empty()) {
      auto level = meters_->source_peak(*context, device->name);
      if (!level) return make_error(level.error());
      source_peak = *level;
    }
    std::vector<std::pair<StreamRecord, float>> levels;
    for (auto& stream : *streams) {
      const float peak = capture ? captured_peak(*source_peak, stream)
                                 : meters_->sink_input_peak(*context, stream.index, device->monitor_source);
      levels.emplace_back(std::move(stream), peak);
    }
    return levels;
  }

  static float captured_peak(float source_peak, const StreamRecord& stream) {
    if (stream.muted) return 0.0f;
    return source_peak * static_cast<float>(pa_sw_volume_to_linear(pa_cvolume_max(&stream.volume)));
  }

  // The device's streams that belong to a process; module-owned streams name none, and the
  // meters of this backend are left out.
  Result<std::vector<StreamRecord>> application_streams(pa_context* context, bool capture, uint32_t device) {
    auto streams = query_streams(*connection_, context, capture);
    if (!streams) return streams;
    const uint32_t own_client = pa_context_get_index(context);
    std::erase_if(*streams, [&](const StreamRecord& s) {
      return s.device != device || s.process_id == 0 || s.client == own_client;
    });
    return streams;
  }

  using StreamChange = std::function<Status(pa_context*, bool capture, const StreamRecord&)>;

  // Applies the change to every stream of the session's executable on the default device.
  Status change_sessions(const std::string& session_id, const StreamChange& change) {
    auto target = parse_session_id(session_id);
    if (!target) return {};
    std::optional<MainloopLock> lock;
    auto context = locked_context(lock);
    if (!context) return make_error(context.error());
    auto device = default_device(*context, target->capture);
    if (!device) return make_error(device.error());
    auto streams = application_streams(*context, target->capture, device->index);
    if (!streams) return make_error(streams.error());
    for (const auto& stream : *streams) {
      if (stream_app(stream).name != target->name) continue;
      if (Status done = change(*context, target->capture, stream); !done) return done;
    }
    return {};
  }

  std::shared_ptr<PulseConnection> connection_;  // none when it could not be made
  std::string unavailable_;                      // why not
  std::optional<PeakMeters> meters_;
  uint64_t reset_key_ = 0;
  SourceWatch watch_;
  bool watching_ = false;
};

}  // namespace

std::shared_ptr<AudioBackend> make_pulse_backend(std::optional<std::string> server) {
  auto connection = PulseConnection::create(std::move(server));
  if (!connection) return std::make_shared<PulseBackend>(make_error(connection.error()));
  return std::make_shared<PulseBackend>(std::shared_ptr<PulseConnection>(std::move(*connection)));
}

}  // namespace tavu::audio::pulse

namespace tavu::audio {

std::shared_ptr<AudioBackend> make_platform_audio_backend() {
  return std::make_shared<pulse::PulseBackend>(pulse::program_connection());
}

}  // namespace tavu::audio

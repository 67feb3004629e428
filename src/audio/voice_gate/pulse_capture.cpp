// Capture through a record stream on the program's sound-server connection. The server converts
// for its clients, so every source delivers 32-bit float here.
#include <pulse/pulseaudio.h>

#include <exception>
#include <string>

#include "audio/pulse/pulse_connection.h"
#include "audio/pulse/pulse_queries.h"
#include "audio/voice_gate/capture.h"
#include "support/fatal.h"

namespace tavu::audio {
namespace {

using pulse::MainloopLock;
using pulse::PulseConnection;

constexpr const char* kDefaultSource = "@DEFAULT_SOURCE@";
// Buffers of about 50 ms: short beside any silence delay, few wake-ups for the server and for us.
constexpr pa_usec_t kBufferTime = 50 * PA_USEC_PER_MSEC;

// A source that went away, or the server with it, is the device gone; anything else is the
// server's own failure.
StreamError stream_error(int code) {
  switch (code) {
    case PA_ERR_KILLED:
    case PA_ERR_NOENTITY:
    case PA_ERR_CONNECTIONTERMINATED:
    case PA_ERR_CONNECTIONREFUSED:
      return StreamError::device_not_available();
    default:
      return StreamError::backend_specific(pa_strerror(code));
  }
}

class PulseCaptureStream : public CaptureStream {
 public:
  PulseCaptureStream(std::shared_ptr<PulseConnection> connection, DataCallback on_data, ErrorCallback on_error)
      : connection_(std::move(connection)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

  // With the main loop locked no callback runs meanwhile, and none after.
  ~PulseCaptureStream() override {
    MainloopLock lock(*connection_);
    connection_->remove_reset_handler(reset_key_);
    drop();
  }
  PulseCaptureStream(const PulseCaptureStream&) = delete;
  PulseCaptureStream& operator=(const PulseCaptureStream&) = delete;

  // Connects to the source. Main loop locked, context ready.
  Status open(pa_context* context, const std::string& source, const StreamConfig& config) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, config.sample_rate, static_cast<uint8_t>(config.channels)};
    if (!pa_sample_spec_valid(&spec)) return make_error(pulse::pulse_error_text(PA_ERR_INVALID));
    pa_channel_map map;
    pa_channel_map_init_extend(&map, config.channels, PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(context, "Voice gate", &spec, &map);
    if (!stream_) return make_error(connection_->context_error());
    reset_key_ = connection_->add_reset_handler([this] { fail(PA_ERR_CONNECTIONTERMINATED); });
    pa_stream_set_read_callback(stream_, read_cb, this);
    pa_stream_set_state_callback(stream_, state_cb, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(kBufferTime, &spec));
    // Not moved: a source that goes away ends the stream, as a device that is unplugged.
    const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
      std::string error = connection_->context_error();
      drop();
      return make_error(std::move(error));
    }
    return {};
  }

  // The stream runs from its connection on: the server makes it ready in its own time.
  Status play() override { return {}; }

 private:
  static void read_cb(pa_stream* stream, size_t, void* userdata) {
    auto* self = static_cast<PulseCaptureStream*>(userdata);
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // Null data with a size is a hole.
      if (data) self->deliver(std::span<const float>(static_cast<const float*>(data), bytes / sizeof(float)));
      pa_stream_drop(stream);
    }
  }

  static void state_cb(pa_stream* stream, void* userdata) {
    if (pa_stream_get_state(stream) != PA_STREAM_FAILED) return;
    auto* self = static_cast<PulseCaptureStream*>(userdata);
    self->fail(pa_context_errno(pa_stream_get_context(stream)));
  }

  // A fatal stop in the sample callback ends this capture: nothing more is delivered.
  void deliver(std::span<const float> samples) {
    if (stopped_) return;
    try {
      on_data_(samples);
    } catch (const std::exception& e) {
      write_stderr_line(e.what());
      stopped_ = true;
    }
  }

  // The stream has ended: reported once, and nothing more comes.
  void fail(int code) {
    if (!stream_) return;
    drop();
    on_error_(stream_error(code));
  }

  void drop() {
    if (!stream_) return;
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  std::shared_ptr<PulseConnection> connection_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
  uint64_t reset_key_ = 0;
  bool stopped_ = false;  // main loop thread only
};

class PulseInputDevice : public InputDevice {
 public:
  PulseInputDevice(std::shared_ptr<PulseConnection> connection, pulse::SourceRecord source)
      : connection_(std::move(connection)), source_(std::move(source)) {}

  Result<InputConfig> default_input_config() override {
    return InputConfig{source_.sample_spec.channels, source_.sample_spec.rate, SampleFormat::f32};
  }

  Result<std::unique_ptr<CaptureStream>> build_input_stream(const StreamConfig& config, DataCallback on_data,
                                                            ErrorCallback on_error) override {
    MainloopLock lock(*connection_);
    auto context = connection_->context();
    if (!context) return make_error(context.error());
    auto stream = std::make_unique<PulseCaptureStream>(connection_, std::move(on_data), std::move(on_error));
    if (Status opened = stream->open(*context, source_.name, config); !opened) return make_error(opened.error());
    return std::unique_ptr<CaptureStream>(std::move(stream));
  }

 private:
  std::shared_ptr<PulseConnection> connection_;
  pulse::SourceRecord source_;
};

class PulseCaptureService : public CaptureService {
 public:
  // The server's default source; none when it cannot be reached or has only monitors to offer.
  std::unique_ptr<InputDevice> default_input_device() override {
    auto connection = pulse::program_connection();
    if (!connection) return nullptr;
    MainloopLock lock(**connection);
    auto context = (*connection)->context();
    if (!context) return nullptr;
    auto source = pulse::query_source(**connection, *context, kDefaultSource);
    if (!source || source->is_monitor) return nullptr;
    return std::make_unique<PulseInputDevice>(*connection, std::move(*source));
  }
};

}  // namespace

CaptureService& system_capture_service() {
  static PulseCaptureService service;
  return service;
}

}  // namespace tavu::audio

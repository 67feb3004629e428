/*
 * Plays decoded float sounds on the program's PulseAudio connection, one stream per play call.
 * Each stream has a Playback record owned by playbacks_ and keyed by the stream. write_cb feeds
 * samples as the server asks for them and then drains the stream. drained_cb, or state_cb when the
 * stream leaves a good state, calls finish, which detaches the callbacks, disconnects and releases
 * the stream, and drops its record. A connection reset and destruction both finish every playback.
 */
#include "audio/sound/audio_output.h"

#include <algorithm>
#include <utility>

#include "audio/pulse/pulse_queries.h"

namespace tavu::audio {

using pulse::MainloopLock;

namespace {

// How far ahead of the output a sound is written; playback starts once this much is queued or
// the whole sound is.
constexpr pa_usec_t kWriteAhead = 100 * PA_USEC_PER_MSEC;

}  // namespace

// The callbacks get this record's address as userdata; being held by unique_ptr keeps that address
// fixed while the map changes.
struct AudioOutput::Playback {
  AudioOutput* output;
  std::shared_ptr<const DecodedSound> sound;
  size_t written = 0;  // bytes
};

AudioOutput::AudioOutput(std::shared_ptr<pulse::PulseConnection> connection) : connection_(std::move(connection)) {
  MainloopLock lock(*connection_);
  // A connection reset ends every stream of this output.
  reset_key_ = connection_->add_reset_handler([this] { finish_all(); });
}

AudioOutput::~AudioOutput() {
  MainloopLock lock(*connection_);
  connection_->remove_reset_handler(reset_key_);
  finish_all();
}

Status AudioOutput::play(std::shared_ptr<const DecodedSound> sound) {
  // An empty sound succeeds without creating a stream.
  if (sound->samples.empty()) return {};
  MainloopLock lock(*connection_);
  auto context = connection_->context();
  if (!context) return make_error(context.error());
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sound->sample_rate, static_cast<uint8_t>(sound->channels)};
  pa_channel_map map;
  pa_channel_map_init_extend(&map, sound->channels, PA_CHANNEL_MAP_DEFAULT);
  pa_stream* stream = pa_stream_new(*context, "Feedback sound", &spec, &map);
  if (!stream) return make_error(connection_->context_error());
  auto& playback =
      *playbacks_.emplace(stream, std::make_unique<Playback>(Playback{this, std::move(sound)})).first->second;
  pa_stream_set_write_callback(stream, write_cb, &playback);
  pa_stream_set_state_callback(stream, state_cb, &playback);
  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  // tlength is 100 ms in bytes: 48000 Hz stereo float gives 48000 × 0.1 × 2 × 4 = 38400.
  attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kWriteAhead, &spec));
  attr.prebuf = static_cast<uint32_t>(-1);
  attr.minreq = static_cast<uint32_t>(-1);
  attr.fragsize = static_cast<uint32_t>(-1);
  if (pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0) {
    // The error is read before finish so it describes the failed connect.
    std::string error = connection_->context_error();
    finish(stream);
    return make_error(std::move(error));
  }
  return {};
}

size_t AudioOutput::playing() {
  MainloopLock lock(*connection_);
  return playbacks_.size();
}

void AudioOutput::write_cb(pa_stream* stream, size_t bytes, void* userdata) {
  auto& playback = *static_cast<Playback*>(userdata);
  const auto& samples = playback.sound->samples;
  const size_t total = samples.size() * sizeof(float);
  // At most the bytes left: with 1000 in total, 800 written and 4096 asked for, the chunk is 200.
  const size_t chunk = std::min(bytes, total - playback.written);
  if (chunk == 0) return;
  const auto* from = reinterpret_cast<const char*>(samples.data()) + playback.written;
  // A failed write leaves written unchanged, so the same bytes are offered on the next request.
  if (pa_stream_write(stream, from, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
  playback.written += chunk;
  if (playback.written < total) return;
  // All written: what is queued plays without waiting for more, and the stream goes once it has.
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  // Only the reference is dropped here; drained_cb still comes when playback ends.
  if (pa_operation* drain = pa_stream_drain(stream, drained_cb, &playback)) pa_operation_unref(drain);
}

void AudioOutput::state_cb(pa_stream* stream, void* userdata) {
  // Creating and ready states are ignored; failure or termination ends the playback.
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) return;
  static_cast<Playback*>(userdata)->output->finish(stream);
}

// The playback ends whether or not the drain succeeded.
void AudioOutput::drained_cb(pa_stream* stream, int, void* userdata) {
  static_cast<Playback*>(userdata)->output->finish(stream);
}

// Disconnecting cancels the stream's pending operations, so no callback names it after this.
void AudioOutput::finish(pa_stream* stream) {
  pa_stream_set_write_callback(stream, nullptr, nullptr);
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  // The record, which the userdata pointed to, is destroyed only after both callbacks are cleared.
  playbacks_.erase(stream);
}

// finish erases the entry, so the loop always takes the new first one.
void AudioOutput::finish_all() {
  while (!playbacks_.empty()) finish(playbacks_.begin()->first);
}

Result<std::shared_ptr<AudioOutput>> open_default_output() {
  auto connection = pulse::program_connection();
  if (!connection) return make_error(connection.error());
  {
    // The lock's scope closes before the AudioOutput is made, because its constructor takes the
    // lock itself.
    MainloopLock lock(**connection);
    auto context = (*connection)->context();
    if (!context) return make_error(context.error());
    auto server = pulse::query_server(**connection, *context);
    if (!server) return make_error(server.error());
    // An empty default sink name is reported as no such entity.
    if (server->default_sink.empty()) return make_error(pulse::pulse_error_text(PA_ERR_NOENTITY));
    if (auto sink = pulse::query_sink(**connection, *context, server->default_sink); !sink)
      return make_error(sink.error());
  }
  return std::shared_ptr<AudioOutput>(new AudioOutput(std::move(*connection)));
}

}  // namespace tavu::audio

/*
 * Runs PulseAudio queries and changes to completion and returns their answers as owned records.
 * Each public function puts a reply on its own stack and passes its address as userdata to a
 * pa_context call. It then hands the operation to connection.await, while the callbacks fill the
 * reply and call connection->signal once the answer is complete. finish turns a failed wait or a
 * recorded server error into a Status, and finish_list and finish_one move the gathered records
 * out. Because the callbacks write into the caller's stack, the reply must stay alive until they
 * are done.
 */
#include "audio/pulse/pulse_queries.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "support/utf8.h"

namespace tavu::audio::pulse {
namespace {

// State shared between a waiting caller and its callbacks: the callbacks record a failure here and
// wake the caller through connection.
struct ReplyBase {
  explicit ReplyBase(PulseConnection* connection, std::function<void()> acknowledged = nullptr)
      : connection(connection), acknowledged(std::move(acknowledged)) {}

  PulseConnection* connection;
  bool failed = false;
  // Holds pa_context_errno only when failed is set; otherwise it stays PA_OK.
  int error = PA_OK;
  std::function<void()> acknowledged;  // of a change, on the main loop's thread
};

template <class T>
struct Reply : ReplyBase {
  std::vector<T> items;
};

// End of list or failure: records the failure and wakes the waiting caller.
bool is_good_state(pa_context* c, int eol, ReplyBase& reply) {
  // eol 0 means info holds one entry, a positive eol is the clean end of the list, and a negative
  // one is a failure.
  if (eol == 0) return true;
  if (eol < 0) {
    reply.failed = true;
    reply.error = pa_context_errno(c);
  }
  // Only the end or a failure wakes the caller, so a list of three entries signals once, after the
  // third.
  reply.connection->signal();
  return false;
}

// Names are kept as the server sent them, unlike display_text, because callers pass them back in
// by-name calls.
std::string text_or_empty(const char* text) { return text ? text : ""; }

// Texts that reach the pages; the server may pass on what a client or driver declared.
std::string display_text(const char* text) { return text ? utf8_lossy(text) : ""; }

uint32_t process_id_of(const pa_proplist* props) {
  const char* text = pa_proplist_gets(props, PA_PROP_APPLICATION_PROCESS_ID);
  uint32_t pid = 0;
  // A missing or non-numeric id leaves pid at 0. from_chars reads only leading digits, so "123x"
  // gives 123, and a value too large for uint32_t leaves pid at 0.
  if (text) std::from_chars(text, text + std::strlen(text), pid);
  return pid;
}

// info is null when the server gives no answer; items then stays empty and finish_one reports
// PA_ERR_NOENTITY.
void server_cb(pa_context*, const pa_server_info* info, void* userdata) {
  auto* reply = static_cast<Reply<ServerRecord>*>(userdata);
  if (info) reply->items.push_back({text_or_empty(info->default_sink_name), text_or_empty(info->default_source_name)});
  reply->connection->signal();
}

void source_cb(pa_context* c, const pa_source_info* info, int eol, void* userdata) {
  auto* reply = static_cast<Reply<SourceRecord>*>(userdata);
  if (!is_good_state(c, eol, *reply)) return;
  // is_monitor is true exactly when monitor_of_sink names a sink index.
  reply->items.push_back({info->index, text_or_empty(info->name), display_text(info->description), info->volume,
                          info->mute != 0, info->monitor_of_sink != PA_INVALID_INDEX, info->sample_spec});
}

void sink_cb(pa_context* c, const pa_sink_info* info, int eol, void* userdata) {
  auto* reply = static_cast<Reply<SinkRecord>*>(userdata);
  if (!is_good_state(c, eol, *reply)) return;
  // Of a sink, only its index and the name of its monitor source are kept.
  reply->items.push_back({info->index, text_or_empty(info->monitor_source_name)});
}

// Shared by sink inputs and source outputs; device is the sink or the source. A property the
// stream lacks becomes an empty string.
StreamRecord stream_record(uint32_t index, uint32_t client, uint32_t device, const pa_proplist* props,
                           const pa_cvolume& volume, int mute) {
  const auto text = [&](const char* key) { return display_text(pa_proplist_gets(props, key)); };
  return {index,
          client,
          device,
          process_id_of(props),
          volume,
          mute != 0,
          text(PA_PROP_APPLICATION_NAME),
          text(PA_PROP_APPLICATION_ICON_NAME),
          text(PA_PROP_APPLICATION_ID),
          text("pipewire.access.portal.app_id")};
}

void sink_input_cb(pa_context* c, const pa_sink_input_info* info, int eol, void* userdata) {
  auto* reply = static_cast<Reply<StreamRecord>*>(userdata);
  if (!is_good_state(c, eol, *reply)) return;
  reply->items.push_back(
      stream_record(info->index, info->client, info->sink, info->proplist, info->volume, info->mute));
}

void source_output_cb(pa_context* c, const pa_source_output_info* info, int eol, void* userdata) {
  auto* reply = static_cast<Reply<StreamRecord>*>(userdata);
  if (!is_good_state(c, eol, *reply)) return;
  reply->items.push_back(
      stream_record(info->index, info->client, info->source, info->proplist, info->volume, info->mute));
}

// acknowledged runs only on success and before the caller is woken, so it finishes before the
// change call returns.
void success_cb(pa_context* c, int success, void* userdata) {
  auto* reply = static_cast<ReplyBase*>(userdata);
  if (!success) {
    reply->failed = true;
    reply->error = pa_context_errno(c);
  } else if (reply->acknowledged) {
    reply->acknowledged();
  }
  reply->connection->signal();
}

// A failed wait is reported ahead of any server error; success is an empty Status.
Status finish(PulseConnection& connection, pa_operation* op, const ReplyBase& reply) {
  if (Status done = connection.await(op); !done) return done;
  if (reply.failed) return make_error(pulse_error_text(reply.error));
  return {};
}

template <class T>
Result<std::vector<T>> finish_list(PulseConnection& connection, pa_operation* op, Reply<T>& reply) {
  if (Status done = finish(connection, op, reply); !done) return make_error(done.error());
  return std::move(reply.items);
}

template <class T>
Result<T> finish_one(PulseConnection& connection, pa_operation* op, Reply<T>& reply) {
  if (Status done = finish(connection, op, reply); !done) return make_error(done.error());
  // Reached when the answer ended without an entry and without a recorded failure, as when
  // server_cb gets a null info.
  if (reply.items.empty()) return make_error(pulse_error_text(PA_ERR_NOENTITY));
  return std::move(reply.items.front());
}

}  // namespace

Result<ServerRecord> query_server(PulseConnection& connection, pa_context* context) {
  // The ReplyBase carries no acknowledged callback, and items starts empty.
  Reply<ServerRecord> reply{ReplyBase(&connection), {}};
  return finish_one(connection, pa_context_get_server_info(context, server_cb, &reply), reply);
}

Result<std::vector<SourceRecord>> query_sources(PulseConnection& connection, pa_context* context) {
  Reply<SourceRecord> reply{ReplyBase(&connection), {}};
  return finish_list(connection, pa_context_get_source_info_list(context, source_cb, &reply), reply);
}

Result<SourceRecord> query_source(PulseConnection& connection, pa_context* context, const std::string& name) {
  Reply<SourceRecord> reply{ReplyBase(&connection), {}};
  return finish_one(connection, pa_context_get_source_info_by_name(context, name.c_str(), source_cb, &reply), reply);
}

Result<SinkRecord> query_sink(PulseConnection& connection, pa_context* context, const std::string& name) {
  Reply<SinkRecord> reply{ReplyBase(&connection), {}};
  return finish_one(connection, pa_context_get_sink_info_by_name(context, name.c_str(), sink_cb, &reply), reply);
}

Result<std::vector<StreamRecord>> query_streams(PulseConnection& connection, pa_context* context, bool capture) {
  Reply<StreamRecord> reply{ReplyBase(&connection), {}};
  // capture picks recording streams (source outputs); otherwise it picks playback streams (sink
  // inputs).
  pa_operation* op = capture ? pa_context_get_source_output_info_list(context, source_output_cb, &reply)
                             : pa_context_get_sink_input_info_list(context, sink_input_cb, &reply);
  return finish_list(connection, op, reply);
}

Status set_source_mute(PulseConnection& connection, pa_context* context, const std::string& name, bool muted,
                       std::function<void()> acknowledged) {
  // set_source_mute is the only change here that takes an acknowledged callback.
  ReplyBase reply(&connection, std::move(acknowledged));
  return finish(connection, pa_context_set_source_mute_by_name(context, name.c_str(), muted, success_cb, &reply),
                reply);
}

Status set_source_volume(PulseConnection& connection, pa_context* context, const std::string& name,
                         const pa_cvolume& volume) {
  ReplyBase reply(&connection);
  return finish(connection, pa_context_set_source_volume_by_name(context, name.c_str(), &volume, success_cb, &reply),
                reply);
}

Status set_stream_mute(PulseConnection& connection, pa_context* context, bool capture, uint32_t index, bool muted) {
  ReplyBase reply(&connection);
  pa_operation* op = capture ? pa_context_set_source_output_mute(context, index, muted, success_cb, &reply)
                             : pa_context_set_sink_input_mute(context, index, muted, success_cb, &reply);
  return finish(connection, op, reply);
}

Status set_stream_volume(PulseConnection& connection, pa_context* context, bool capture, uint32_t index,
                         const pa_cvolume& volume) {
  ReplyBase reply(&connection);
  pa_operation* op = capture ? pa_context_set_source_output_volume(context, index, &volume, success_cb, &reply)
                             : pa_context_set_sink_input_volume(context, index, &volume, success_cb, &reply);
  return finish(connection, op, reply);
}

float volume_scalar(const pa_cvolume& volume) {
  // The loudest channel divided by PA_VOLUME_NORM: channels at PA_VOLUME_NORM and half of it give
  // 1.0, and volumes above 100 % give values over 1.
  return static_cast<float>(static_cast<double>(pa_cvolume_max(&volume)) / PA_VOLUME_NORM);
}

pa_cvolume scaled_volume(pa_cvolume volume, float level) {
  // level is rounded to the server's scale: 0.5 gives lround(0.5 × 65536) = 32768.
  const auto target = static_cast<pa_volume_t>(std::lround(static_cast<double>(level) * PA_VOLUME_NORM));
  if (pa_cvolume_max(&volume) == PA_VOLUME_MUTED)
    pa_cvolume_set(&volume, volume.channels, target);  // no balance left to keep
  else
    pa_cvolume_scale(&volume, target);
  return volume;
}

}  // namespace tavu::audio::pulse

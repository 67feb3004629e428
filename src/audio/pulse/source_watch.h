#pragma once
// The server's capture devices as its events tell them. Every ready context subscribes once to
// source and server events; each event re-reads just the source (by index) or the server info it
// names, and only a change of a source's presence or mute state, or of the default source, is
// reported. Main loop locked throughout; reports come on the main loop's thread.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_controller.h"

namespace tavu::audio::pulse {

class SourceWatch {
 public:
  SourceWatch() = default;
  SourceWatch(const SourceWatch&) = delete;
  SourceWatch& operator=(const SourceWatch&) = delete;
  void set_observer(DeviceObserver observer) { observer_ = std::move(observer); }

  // A ready context, fresh or made again after a failure: subscribes and reads every source and
  // the default; what differs from what was known before is reported.
  void start(pa_context* context);

  // A mute state this program has set and the server acknowledged: its event is no change.
  void note_mute(const std::string& name, bool muted);

  // The context is about to go: its requests and events are no longer the watch's.
  void forget_context();
  // No more reports and requests (the connection outlives the watch).
  void stop();

 private:
  struct Source {
    std::string name;
    bool muted = false;
  };

  static void subscribe_cb(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata);
  static void listed_source_cb(pa_context*, const pa_source_info* info, int eol, void* userdata);
  static void source_cb(pa_context*, const pa_source_info* info, int eol, void* userdata);
  static void server_cb(pa_context*, const pa_server_info* info, void* userdata);

  void finish_listing();
  void update(uint32_t index, Source source);
  void remove(uint32_t index);
  void report(DeviceChange::Kind kind, std::string id, bool muted = false);
  void issue(pa_operation* op);

  DeviceObserver observer_;
  pa_context* context_ = nullptr;       // the one started on
  std::vector<pa_operation*> pending_;  // requests whose answers call back into the watch
  std::map<uint32_t, Source> sources_;  // by index on the current context, monitors left out
  std::optional<std::vector<std::pair<uint32_t, Source>>> listing_;  // while a full listing comes in
  bool listed_ = false;  // a full listing has come: from then on a new source is reported
  std::optional<std::string> default_source_;
};

}  // namespace tavu::audio::pulse

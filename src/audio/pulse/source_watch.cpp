/*
 * Tracks the server's non-monitor sources by index and the default source name, and reports
 * changes to the observer. start subscribes to events and asks for a full listing and the server
 * info; finish_listing compares that listing by name with what was known. After that, each event
 * re-reads one source by index or the server info, and update or remove compares the answer with
 * sources_. Requests stay in pending_ so that forget_context can cancel them before their context
 * goes.
 */
#include "audio/pulse/source_watch.h"

#include <utility>

namespace tavu::audio::pulse {

void SourceWatch::start(pa_context* context) {
  // Drops the previous context's requests and callback first. sources_ and listed_ stay, so the
  // new listing is compared with them.
  forget_context();
  context_ = context;
  pa_context_set_subscribe_callback(context, subscribe_cb, this);
  const auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
  // No one waits on the subscription; issue keeps the operation only if it is not null.
  issue(pa_context_subscribe(context, mask, nullptr, nullptr));
  // Set before the listing is requested so listed_source_cb accepts its entries; while it exists,
  // removal events are ignored.
  listing_.emplace();
  issue(pa_context_get_source_info_list(context, listed_source_cb, this));
  issue(pa_context_get_server_info(context, server_cb, this));
}

void SourceWatch::forget_context() {
  for (pa_operation* op : pending_) {
    // Only running operations are cancelled, but every one is unreferenced because issue kept a
    // reference to each.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
  }
  pending_.clear();
  // Without this, events from the old context would still call into the watch.
  if (context_) pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  context_ = nullptr;
  listing_.reset();
}

void SourceWatch::stop() {
  // Cleared first so that any answer arriving later reports nothing.
  observer_ = nullptr;
  forget_context();
}

// Nobody waits for the watch's requests; their answers call back.
void SourceWatch::issue(pa_operation* op) {
  // Each new request first prunes the finished ones, so pending_ holds only running operations
  // plus the new one.
  std::erase_if(pending_, [](pa_operation* done) {
    if (pa_operation_get_state(done) == PA_OPERATION_RUNNING) return false;
    pa_operation_unref(done);
    return true;
  });
  if (op) pending_.push_back(op);
}

// Every source with that name takes the new state, so the server's following event re-reads the
// same mute state and reports nothing.
void SourceWatch::note_mute(const std::string& name, bool muted) {
  for (auto& [index, source] : sources_)
    if (source.name == name) source.muted = muted;
}

void SourceWatch::subscribe_cb(pa_context* context, pa_subscription_event_type_t type, uint32_t index, void* userdata) {
  auto* self = static_cast<SourceWatch*>(userdata);
  const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SERVER) {
    self->issue(pa_context_get_server_info(context, server_cb, self));
  } else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE) {
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      // A listing under way was made after the source went: it is not in it.
      if (!self->listing_) self->remove(index);
    } else {
      // New and changed sources alike are re-read by index; update tells them apart.
      self->issue(pa_context_get_source_info_by_index(context, index, source_cb, self));
    }
  }
}

void SourceWatch::listed_source_cb(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* self = static_cast<SourceWatch*>(userdata);
  // Entries are ignored when no listing is under way, for example after forget_context or after a
  // failed listing.
  if (!self->listing_) return;
  if (eol < 0) {
    self->listing_.reset();  // the context is failing; the next one lists again
    return;
  }
  if (eol > 0) {
    self->finish_listing();
    return;
  }
  // Monitor sources are left out here just as they are in source_cb.
  if (info->monitor_of_sink == PA_INVALID_INDEX)
    self->listing_->emplace_back(info->index, Source{info->name ? info->name : "", info->mute != 0});
}

void SourceWatch::source_cb(pa_context*, const pa_source_info* info, int eol, void* userdata) {
  auto* self = static_cast<SourceWatch*>(userdata);
  // A source that went before its reading is answered by its removal.
  if (eol != 0 || info->monitor_of_sink != PA_INVALID_INDEX) return;
  // A monitor source or an end-of-list or failure answer never reaches update.
  self->update(info->index, Source{info->name ? info->name : "", info->mute != 0});
}

void SourceWatch::server_cb(pa_context*, const pa_server_info* info, void* userdata) {
  auto* self = static_cast<SourceWatch*>(userdata);
  if (!info) return;
  std::string name = info->default_source_name ? info->default_source_name : "";
  // An unchanged default reports nothing.
  if (self->default_source_ == name) return;
  // The first answer only records the default, because default_source_ was empty; later
  // differences are reported.
  const bool changed = self->default_source_.has_value();
  self->default_source_ = std::move(name);
  if (changed) self->report(DeviceChange::Kind::default_changed, "");
}

// Compared by name: after a reconnection the indices are the new server's.
void SourceWatch::finish_listing() {
  std::map<uint32_t, Source> listed;
  for (auto& [index, source] : *listing_) listed.emplace(index, std::move(source));
  listing_.reset();
  const auto find_name = [](const std::map<uint32_t, Source>& sources, const std::string& name) -> const Source* {
    for (const auto& [index, source] : sources)
      if (source.name == name) return &source;
    return nullptr;
  };
  std::vector<std::pair<DeviceChange::Kind, Source>> changes;
  for (const auto& [index, source] : sources_)
    if (!find_name(listed, source.name)) changes.emplace_back(DeviceChange::Kind::removed, source);
  for (const auto& [index, source] : listed) {
    const Source* known = find_name(sources_, source.name);
    if (!known) {
      // The first listing only sets the starting point, so the sources found there are not
      // reported as added.
      if (listed_) changes.emplace_back(DeviceChange::Kind::added, source);
    } else if (known->muted != source.muted) {
      changes.emplace_back(DeviceChange::Kind::mute_changed, source);
    }
  }
  // Takes the new context's indices, which later events refer to.
  sources_ = std::move(listed);
  listed_ = true;
  // Reports go out only after sources_ is replaced, so an observer sees the new state.
  for (auto& [kind, source] : changes) report(kind, std::move(source.name), source.muted);
}

void SourceWatch::update(uint32_t index, Source source) {
  auto known = sources_.find(index);
  if (known == sources_.end()) {
    sources_.emplace(index, source);
    if (listed_) report(DeviceChange::Kind::added, std::move(source.name), source.muted);
    return;
  }
  // An event that left the mute state as known reports nothing.
  if (known->second.muted == source.muted) return;
  known->second.muted = source.muted;
  report(DeviceChange::Kind::mute_changed, std::move(source.name), source.muted);
}

void SourceWatch::remove(uint32_t index) {
  auto known = sources_.find(index);
  if (known == sources_.end()) return;
  // The name is moved out before the erase invalidates the entry.
  std::string name = std::move(known->second.name);
  sources_.erase(known);
  report(DeviceChange::Kind::removed, std::move(name));
}

void SourceWatch::report(DeviceChange::Kind kind, std::string id, bool muted) {
  // Nothing is reported while no observer is set.
  if (observer_) observer_(DeviceChange{kind, std::move(id), muted});
}

}  // namespace tavu::audio::pulse

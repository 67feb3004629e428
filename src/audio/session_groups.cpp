/*
 * Merges session readings into one AudioSession per name, in first-seen order. sessions_ holds the
 * sessions, and index_ maps each name to its position there.
 */
#include "audio/session_groups.h"

#include <cmath>
#include <utility>

#include "audio/session_id.h"

namespace tavu::audio {

SessionGroups::SessionGroups(bool capture, IconLookup icon_lookup)
    : capture_(capture), icon_lookup_(std::move(icon_lookup)) {}

void SessionGroups::add(SessionReading reading) {
  if (auto found = index_.find(reading.name); found != index_.end()) {
    AudioSession& first = sessions_[found->second];
    // The highest peak; a NaN reading never replaces, a stored NaN is replaced by any reading.
    if (reading.peak > first.peak || (std::isnan(first.peak) && !std::isnan(reading.peak))) first.peak = reading.peak;
    return;
  }
  AudioSession session;
  session.id = session_id(capture_, reading.name);
  session.name = reading.name;
  session.volume = reading.volume;
  session.is_muted = reading.is_muted;
  session.peak = reading.peak;
  // The icon lookup runs only for the first reading of a name.
  if (icon_lookup_) session.icon_base64 = icon_lookup_(reading);
  session.icon_path = std::move(reading.path);
  index_.emplace(std::move(reading.name), sessions_.size());
  sessions_.push_back(std::move(session));
}

std::vector<AudioSession> SessionGroups::take() {
  // Clearing the index lets the next round start afresh.
  index_.clear();
  return std::exchange(sessions_, {});
}

}  // namespace tavu::audio

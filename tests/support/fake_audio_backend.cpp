/*
 * Keeps capture devices, their peaks and the render and capture session lists in memory behind one
 * mutex, and answers the AudioBackend calls from them. Each backend call first goes through
 * answer(), which waits out any set delay and returns the held lock, then checks injected failures
 * through failure() or every_error_ before touching a device. Tests set up state and failures with
 * the add_, set_ and fail_ methods and read results back through muted, device, devices and the
 * two counters, which count queries even when they fail.
 */
#include "support/fake_audio_backend.h"

#include <thread>

namespace tavu::testing {
namespace {

// Error text given whenever the asked-for id, or the default id, matches no stored device.
constexpr const char* kNotFound = "Element not found. (0x80070490)";

// An empty text removes the id's entry, so later calls on that id succeed again; any other text
// replaces what was there.
void set_or_clear(std::map<std::string, std::string>& errors, const std::string& id, std::string error) {
  if (error.empty()) {
    errors.erase(id);
  } else {
    errors[id] = std::move(error);
  }
}

// Turns an empty text into no failure for the two failures that cover every device.
std::optional<std::string> unless_empty(std::string error) {
  if (error.empty()) return std::nullopt;
  return error;
}

}  // namespace

void FakeAudioBackend::add_device(audio::AudioDevice device, float peak) {
  std::lock_guard lock(mutex_);
  // Only fills a missing default: adding "a" then "b" leaves "a" as default, but after
  // set_default(nullopt) the next device added becomes the default.
  if (!default_id_) default_id_ = device.id;
  devices_.push_back({std::move(device), peak});
}

void FakeAudioBackend::add_device(const std::string& id, bool muted, float peak) {
  add_device(audio::AudioDevice{id, id, false, 1.0f, muted}, peak);
}

void FakeAudioBackend::set_default(std::optional<std::string> id) {
  std::lock_guard lock(mutex_);
  default_id_ = std::move(id);
}

void FakeAudioBackend::set_muted(const std::string& id, bool muted) {
  std::lock_guard lock(mutex_);
  find(id)->info.is_muted = muted;
}

void FakeAudioBackend::set_peak(const std::string& id, float peak) {
  std::lock_guard lock(mutex_);
  find(id)->peak = peak;
}

void FakeAudioBackend::set_sessions(bool capture, std::vector<audio::AudioSession> sessions) {
  std::lock_guard lock(mutex_);
  (capture ? capture_sessions_ : render_sessions_) = std::move(sessions);
}

void FakeAudioBackend::fail_get_mute(const std::string& id, std::string error) {
  std::lock_guard lock(mutex_);
  set_or_clear(get_mute_errors_, id, std::move(error));
}

void FakeAudioBackend::fail_set_mute(const std::string& id, std::string error) {
  std::lock_guard lock(mutex_);
  set_or_clear(set_mute_errors_, id, std::move(error));
}

void FakeAudioBackend::fail_peak(const std::string& id, std::string error) {
  std::lock_guard lock(mutex_);
  set_or_clear(peak_errors_, id, std::move(error));
}

void FakeAudioBackend::fail_list(std::string error) {
  std::lock_guard lock(mutex_);
  list_error_ = unless_empty(std::move(error));
}

void FakeAudioBackend::fail_everything(std::string error) {
  std::lock_guard lock(mutex_);
  every_error_ = unless_empty(std::move(error));
}

void FakeAudioBackend::answer_after(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

bool FakeAudioBackend::muted(const std::string& id) {
  std::lock_guard lock(mutex_);
  return find(id)->info.is_muted;
}

audio::AudioDevice FakeAudioBackend::device(const std::string& id) {
  std::lock_guard lock(mutex_);
  return find(id)->info;
}

std::vector<audio::AudioDevice> FakeAudioBackend::devices() {
  std::lock_guard lock(mutex_);
  return listing();
}

std::vector<audio::AudioSession> FakeAudioBackend::sessions(bool capture) {
  std::lock_guard lock(mutex_);
  return capture ? capture_sessions_ : render_sessions_;
}

int FakeAudioBackend::default_queries() {
  std::lock_guard lock(mutex_);
  return default_queries_;
}

int FakeAudioBackend::peak_reads() {
  std::lock_guard lock(mutex_);
  return peak_reads_;
}

// Copies the delay, drops the lock while sleeping so setters and other calls are not held up, then
// relocks and hands the lock to the caller, who keeps it for the rest of the operation. A delay
// changed during the sleep only affects later calls.
std::unique_lock<std::mutex> FakeAudioBackend::answer() {
  std::unique_lock lock(mutex_);
  if (delay_.count() > 0) {
    const auto delay = delay_;
    lock.unlock();
    std::this_thread::sleep_for(delay);
    lock.lock();
  }
  return lock;
}

// A failure set by fail_everything wins over the per-id map: with both set, the fail_everything
// text comes back.
std::optional<std::string> FakeAudioBackend::failure(const Errors& errors, const std::string& id) const {
  if (every_error_) return every_error_;
  if (auto error = errors.find(id); error != errors.end()) return error->second;
  return std::nullopt;
}

FakeAudioBackend::Device* FakeAudioBackend::find(const std::string& id) {
  for (auto& device : devices_)
    if (device.info.id == id) return &device;
  return nullptr;
}

// The is_default flag is recomputed from default_id_ on every copy, so the flag a device was added
// with is ignored; with no default id, no device is marked.
std::vector<audio::AudioDevice> FakeAudioBackend::listing() const {
  std::vector<audio::AudioDevice> list;
  for (const auto& device : devices_) {
    list.push_back(device.info);
    list.back().is_default = default_id_ == device.info.id;
  }
  return list;
}

audio::AudioSession* FakeAudioBackend::find_session(const std::string& session_id) {
  for (auto* sessions : {&render_sessions_, &capture_sessions_})
    for (auto& session : *sessions)
      if (session.id == session_id) return &session;
  return nullptr;
}

Result<std::vector<audio::AudioDevice>> FakeAudioBackend::list_capture_devices() {
  auto lock = answer();
  // fail_everything takes precedence over fail_list.
  if (auto error = every_error_ ? every_error_ : list_error_) return make_error(*error);
  return listing();
}

Result<audio::AudioDevice> FakeAudioBackend::get_default_capture_device() {
  auto lock = answer();
  // Counted before any failure check, so failed queries count too.
  ++default_queries_;
  if (every_error_) return make_error(*every_error_);
  // A default id that names no stored device fails the same way as having no default.
  Device* device = default_id_ ? find(*default_id_) : nullptr;
  if (!device) return make_error(kNotFound);
  audio::AudioDevice copy = device->info;
  copy.is_default = true;
  return copy;
}

Result<bool> FakeAudioBackend::get_device_mute(const std::string& id) {
  auto lock = answer();
  if (auto error = failure(get_mute_errors_, id)) return make_error(*error);
  Device* device = find(id);
  if (!device) return make_error(kNotFound);
  return device->info.is_muted;
}

Result<std::optional<audio::AudioDevice>> FakeAudioBackend::find_capture_device(const std::string& id) {
  auto lock = answer();
  if (auto error = failure(get_mute_errors_, id)) return make_error(*error);
  Device* device = find(id);
  // An unknown id gives an empty result rather than an error, unlike get_device_mute.
  if (!device) return std::optional<audio::AudioDevice>();
  return std::optional(device->info);
}

Status FakeAudioBackend::set_device_mute(const std::string& id, bool muted) {
  // Logged before it takes effect and outside the lock: a log observer can hold the call in
  // flight, as a slow sound server does, while other calls reach the device first.
  if (log_) log_->add("audio set_mute " + id + " " + (muted ? "true" : "false"));
  auto lock = answer();
  if (auto error = failure(set_mute_errors_, id)) return make_error(*error);
  Device* device = find(id);
  if (!device) return make_error(kNotFound);
  device->info.is_muted = muted;
  return {};
}

Status FakeAudioBackend::set_device_volume(const std::string& id, float level) {
  auto lock = answer();
  // Volume changes can only fail through fail_everything; no per-device volume failure exists.
  if (every_error_) return make_error(*every_error_);
  Device* device = find(id);
  if (!device) return make_error(kNotFound);
  device->info.volume = level;
  return {};
}

Result<float> FakeAudioBackend::get_device_peak(const std::string& id) {
  auto lock = answer();
  // Every read is counted, failed ones included.
  ++peak_reads_;
  if (auto error = failure(peak_errors_, id)) return make_error(*error);
  Device* device = find(id);
  if (!device) return make_error(kNotFound);
  return device->peak;
}

Result<std::vector<audio::AudioSession>> FakeAudioBackend::list_audio_sessions(bool capture) {
  auto lock = answer();
  if (every_error_) return make_error(*every_error_);
  return capture ? capture_sessions_ : render_sessions_;
}

Status FakeAudioBackend::set_app_session_volume(const std::string& session_id, float level) {
  auto lock = answer();
  if (every_error_) return make_error(*every_error_);
  // An unknown session id is ignored and the call still succeeds; render sessions are searched
  // before capture ones.
  if (auto* session = find_session(session_id)) session->volume = level;
  return {};
}

Status FakeAudioBackend::set_app_session_mute(const std::string& session_id, bool muted) {
  auto lock = answer();
  if (every_error_) return make_error(*every_error_);
  if (auto* session = find_session(session_id)) session->is_muted = muted;
  return {};
}

}  // namespace tavu::testing

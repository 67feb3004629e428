// Exact JSON writers of AudioDevice and AudioSession: keys in record order, floats by the
// shared formatter.
#include <cmath>

#include "audio/audio_controller.h"
#include "support/json_number.h"
#include "support/json_string.h"

namespace tavu::audio {
namespace {

// An absent optional is written as JSON null rather than omitted, so every key is always present.
void put_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text)
    append_json_string(out, *text);
  else
    out += "null";
}

// JSON has no NaN or infinity, so non-finite values become null.
void put_float(std::string& out, float value) { out += std::isfinite(value) ? format_f32(value) : "null"; }

void put_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

template <class T>
std::string array_json(const std::vector<T>& items) {
  // A comma goes before every element but the first; an empty vector gives [].
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    // Resolves to the element overload of to_json, so devices and sessions share this loop.
    out += to_json(items[i]);
  }
  return out + "]";
}

}  // namespace

std::string to_json(const AudioDevice& device) {
  // Keys follow the field order of AudioDevice, from "id" through "is_muted", with booleans
  // written as true or false.
  std::string out = "{\"id\":";
  append_json_string(out, device.id);
  out += ",\"name\":";
  append_json_string(out, device.name);
  out += ",\"is_default\":";
  put_bool(out, device.is_default);
  out += ",\"volume\":";
  put_float(out, device.volume);
  out += ",\"is_muted\":";
  put_bool(out, device.is_muted);
  return out + "}";
}

std::string to_json(const AudioSession& session) {
  // Same scheme for sessions: both icon fields are always written, as a string or null, and peak
  // comes last.
  std::string out = "{\"id\":";
  append_json_string(out, session.id);
  out += ",\"name\":";
  append_json_string(out, session.name);
  out += ",\"volume\":";
  put_float(out, session.volume);
  out += ",\"is_muted\":";
  put_bool(out, session.is_muted);
  out += ",\"icon_path\":";
  put_optional_string(out, session.icon_path);
  out += ",\"icon_base64\":";
  put_optional_string(out, session.icon_base64);
  out += ",\"peak\":";
  put_float(out, session.peak);
  return out + "}";
}

std::string to_json(const std::vector<AudioDevice>& devices) { return array_json(devices); }
std::string to_json(const std::vector<AudioSession>& sessions) { return array_json(sessions); }

}  // namespace tavu::audio

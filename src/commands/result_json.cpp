/*
 * Turns command results into the compact JSON text that answers a call. Strings go through
 * nlohmann::json, and floats go through the shared formatters.
 */
#include "commands/result_json.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "support/json_number.h"

namespace tavu::commands {

namespace {
std::string json_string(const std::string& text) {
  // -1 gives compact output, false keeps non-ASCII characters as they are, and replace swaps
  // invalid UTF-8 for U+FFFD instead of throwing.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string result_json() { return "null"; }
std::string result_json(const std::string& text) { return json_string(text); }
std::string result_json(const std::optional<std::string>& text) { return text ? json_string(*text) : "null"; }
std::string result_json(bool flag) { return flag ? "true" : "false"; }
// NaN and infinity become null, because JSON has no such numbers.
std::string result_json(float value) { return std::isfinite(value) ? format_f32(value) : "null"; }
std::string result_json(double value) { return std::isfinite(value) ? format_f64(value) : "null"; }
std::string result_json(uint64_t value) { return std::to_string(value); }
std::string result_json(framework::PhysicalPosition position) {
  // For example, the position {3, -7} becomes [3,-7].
  return "[" + std::to_string(position.x) + "," + std::to_string(position.y) + "]";
}
std::string result_json(const audio::AudioDevice& device) { return audio::to_json(device); }
std::string result_json(const std::vector<audio::AudioDevice>& devices) { return audio::to_json(devices); }
std::string result_json(const std::vector<audio::AudioSession>& sessions) { return audio::to_json(sessions); }

std::string error_json(const std::string& text) { return json_string(text); }

}  // namespace tavu::commands

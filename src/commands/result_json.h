#pragma once
// The JSON a command's result is sent back as: compact, floats by the shared formatter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_controller.h"
#include "framework/app_handle.h"

namespace tavu::commands {

std::string result_json();  // none: null
std::string result_json(const std::string& text);
std::string result_json(const std::optional<std::string>& text);
std::string result_json(bool flag);
std::string result_json(float value);   // null when not finite
std::string result_json(double value);  // null when not finite
std::string result_json(uint64_t value);
std::string result_json(framework::PhysicalPosition position);  // [x,y]
std::string result_json(const audio::AudioDevice& device);
std::string result_json(const std::vector<audio::AudioDevice>& devices);
std::string result_json(const std::vector<audio::AudioSession>& sessions);

// An error text as the JSON string that rejects the call.
std::string error_json(const std::string& text);

}  // namespace tavu::commands

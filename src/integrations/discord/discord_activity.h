#pragma once
// The rich-presence activity shown while muted.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavu::discord {

// "timestamps" only with a start time (whole seconds since 1970).
nlohmann::ordered_json muted_activity(const std::string& details, std::optional<int64_t> start_time);

}  // namespace tavu::discord

#pragma once
// The rich-presence activity shown while muted.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace tavu::discord {

// Discord refuses a "details" text outside these lengths, counted as its pages count
// characters (UTF-16 code units).
inline constexpr std::size_t kMinDetailsLength = 2;
inline constexpr std::size_t kMaxDetailsLength = 128;

// "details" only when the text has kMinDetailsLength characters, cut to kMaxDetailsLength on a
// character boundary; "timestamps" only with a start time (whole seconds since 1970).
nlohmann::ordered_json muted_activity(const std::string& details, std::optional<int64_t> start_time);

}  // namespace tavu::discord

#include "integrations/discord/discord_activity.h"

#include "integrations/discord/discord_settings.h"
#include "support/utf8.h"

namespace tavu::discord {
namespace {

// The text up to kMaxDetailsLength characters, never splitting one; none when it is shorter
// than kMinDetailsLength. A byte that is no UTF-8 goes out as U+FFFD, one character.
std::optional<std::string> details_within_limits(const std::string& details) {
  std::size_t units = 0;
  std::size_t at = 0;
  while (at < details.size()) {
    auto sequence = read_utf8(details, at);
    std::size_t length = sequence ? sequence->length : 1;
    std::size_t width = sequence && sequence->code_point > 0xFFFF ? 2 : 1;
    if (units + width > kMaxDetailsLength) break;
    units += width;
    at += length;
  }
  if (units < kMinDetailsLength) return std::nullopt;
  return details.substr(0, at);
}

}  // namespace

nlohmann::ordered_json muted_activity(const std::string& details, std::optional<int64_t> start_time) {
  nlohmann::ordered_json activity;
  activity["state"] = "Muted";
  if (auto shown = details_within_limits(details)) activity["details"] = *shown;
  if (start_time) activity["timestamps"] = {{"start", *start_time}};
  activity["assets"] = {
      {"large_image", "icon"}, {"large_text", "Tavu"}, {"small_image", "mic_off"}, {"small_text", "Muted"}};
  activity["buttons"] = nlohmann::ordered_json::array({{{"label", "Download Tavu"}, {"url", DOWNLOAD_PAGE_URL}}});
  return activity;
}

}  // namespace tavu::discord

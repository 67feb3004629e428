#include "integrations/discord/discord_activity.h"

#include "integrations/discord/discord_settings.h"

namespace tavu::discord {

nlohmann::ordered_json muted_activity(const std::string& details, std::optional<int64_t> start_time) {
  nlohmann::ordered_json activity;
  activity["state"] = "Muted";
  activity["details"] = details;
  if (start_time) activity["timestamps"] = {{"start", *start_time}};
  activity["assets"] = {
      {"large_image", "icon"}, {"large_text", "Tavu"}, {"small_image", "mic_off"}, {"small_text", "Muted"}};
  activity["buttons"] = nlohmann::ordered_json::array({{{"label", "Download Tavu"}, {"url", DOWNLOAD_PAGE_URL}}});
  return activity;
}

}  // namespace tavu::discord

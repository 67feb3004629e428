#pragma once
// Fixed values of the Discord presence.

namespace tavu::discord {

// The Discord application that owns the presence's art assets ("icon", "mic_off").
inline constexpr const char* DISCORD_APP_ID = "1450762318904712233";

// Where the presence's button leads.
inline constexpr const char* DOWNLOAD_PAGE_URL = "https://github.com/Dovane/tavu/releases/latest";

inline constexpr const char* DEFAULT_DISCORD_DETAILS = "Silence is golden";

}  // namespace tavu::discord

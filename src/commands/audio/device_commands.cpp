/*
 * Implements the capture-device commands, mostly as direct calls on the shared audio controller.
 * The parts that touch saved settings go through them: get_devices renames devices whose id has a
 * saved alias, and the selected-device and alias setters update the settings through
 * load_patch_save. Whether an alias is blank is judged by a small UTF-8 decoder that walks code
 * points and tests each against a white-space list.
 */
#include "commands/audio/device_commands.h"

#include <cstdint>

#include "commands/command_support.h"
#include "lib/mute_controller.h"

namespace tavu::commands {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence at `i` and moves past it; a malformed byte reads as U+FFFD.
char32_t next_code_point(const std::string& text, std::size_t& i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  // The lead byte picks the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4. A continuation or other byte gives 0.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  // An invalid lead, or a sequence cut off by the end, advances one byte only, so decoding resumes
  // at the next byte.
  if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the lead's payload bits. For a 2-byte lead it is 0x3F>>1 = 0x1F, so 0xC2 0xA0
  // gives (0x02<<6)|0x20 = 0xA0, the no-break space.
  char32_t c = length == 1 ? lead : lead & (0x3F >> (length - 1));
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + static_cast<std::size_t>(k));
    // A byte that is not 10xxxxxx ends the sequence: only the lead is skipped, and that byte is
    // read again as a new lead.
    if ((next >> 6) != 0x2) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (next & 0x3F);
  }
  i += static_cast<std::size_t>(length);
  return c;
}

}  // namespace

// "  " and "" both give false. A malformed byte decodes as U+FFFD, which is not in the list, so it
// counts as visible.
bool has_visible_text(const std::string& text) {
  for (std::size_t i = 0; i < text.size();)
    if (!is_white_space(next_code_point(text, i))) return true;
  return false;
}

std::string greet(const std::string& name) {
  return "Hello, " + name + "! This greeting was sent from the native side of Tavu.";
}

Result<std::vector<audio::AudioDevice>> get_devices(framework::AppHandle& app, AppState& state) {
  auto devices = state.audio_controller.list_capture_devices();
  // A failed listing is returned as is, before the settings are loaded.
  if (!devices) return devices;
  const AppConfig config = load_config(app);
  for (auto& device : *devices) {
    auto alias = config.device_aliases.find(device.id);
    if (alias != config.device_aliases.end()) device.name = alias->second;
  }
  return devices;
}

Result<audio::AudioDevice> get_default_device(AppState& state) {
  return state.audio_controller.get_default_capture_device();
}

Status set_mute(framework::AppHandle& app, AppState& state, std::string device_id, bool muted) {
  return set_mute_and_notify(app, state, std::move(device_id), muted);
}

Status set_volume(AppState& state, const std::string& device_id, float volume) {
  return state.audio_controller.set_device_volume(device_id, volume);
}

Result<float> get_peak_value(AppState& state, const std::string& device_id) {
  return state.audio_controller.get_device_peak(device_id);
}

Result<std::optional<std::string>> get_selected_device(AppState& state) {
  auto selected = state.selected_device.lock();
  // The lock yields nothing when poisoned. Otherwise two dereferences reach the stored optional.
  if (!selected) return lock_failed();
  return **selected;
}

Status set_selected_device(framework::AppHandle& app, AppState& state, std::optional<std::string> device_id) {
  auto selected = state.selected_device.lock();
  if (!selected) return lock_failed();
  **selected = device_id;
  // The in-memory choice is set first and the lock stays held through the save, so a failed save
  // reports its error while AppState already holds the new device.
  return load_patch_save(app, [&](AppConfig& config) { config.selected_device_id = std::move(device_id); });
}

Status set_device_alias(framework::AppHandle& app, const std::string& device_id,
                        const std::optional<std::string>& alias) {
  return load_patch_save(app, [&](AppConfig& config) {
    // An alias that is absent or only white space, e.g. "  ", removes the entry. Erasing an id
    // with no alias changes nothing but still saves.
    if (alias && has_visible_text(*alias))
      config.device_aliases.insert_or_assign(device_id, *alias);
    else
      config.device_aliases.erase(device_id);
  });
}

}  // namespace tavu::commands

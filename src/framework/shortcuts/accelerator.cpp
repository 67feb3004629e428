/*
 * Parses accelerator texts such as "Ctrl+Shift+M" into a Shortcut and formats a Shortcut back into
 * canonical text. split_parts breaks the text at "+"; each part is then tried first as a modifier
 * name and otherwise as a key through key_for, which accepts letters, digits, F1 to F24, the
 * named-key table, and any single printable UTF-8 character. All name matching is done on
 * upper-cased ASCII. format_accelerator writes modifiers in a fixed order, so parsing
 * "shift+ctrl+m" and formatting the result gives "Ctrl+Shift+M".
 */
#include "framework/shortcuts/accelerator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

namespace tavu::framework {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  // toupper is given unsigned char values, so bytes above 0x7F are not passed as negative numbers;
  // they are left as they are in the C locale.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::toupper(c); });
  return out;
}

std::optional<uint32_t> modifier_for(std::string_view token) {
  // Every Command and Cmd spelling maps to kModControl, so a shortcut written for both macOS and
  // Linux means Control here.
  static const std::array<std::pair<std::string_view, uint32_t>, 14> names{{
      {"CTRL", kModControl},
      {"CONTROL", kModControl},
      {"CMD", kModControl},
      {"COMMAND", kModControl},
      {"COMMANDORCONTROL", kModControl},
      {"COMMANDORCTRL", kModControl},
      {"CMDORCTRL", kModControl},
      {"CMDORCONTROL", kModControl},
      {"SHIFT", kModShift},
      {"ALT", kModAlt},
      {"OPTION", kModAlt},
      {"SUPER", kModSuper},
      {"META", kModSuper},
      {"WIN", kModSuper},
  }};
  const std::string key = upper(token);
  for (const auto& [name, mod] : names)
    if (name == key) return mod;
  return std::nullopt;
}

// Maps the canonical name that key_for returns to the upper-case spellings it accepts.
struct NamedKey {
  std::string_view canonical;
  // They must be upper case because key_for compares them with the upper-cased token;
  // single-symbol aliases such as "-" need no case.
  std::vector<std::string_view> aliases;  // upper case
};

const std::vector<NamedKey>& named_keys() {
  static const std::vector<NamedKey> keys{
      {"Space", {"SPACE", " "}},
      {"Tab", {"TAB"}},
      {"Enter", {"ENTER", "RETURN"}},
      {"Escape", {"ESCAPE", "ESC"}},
      {"Backspace", {"BACKSPACE"}},
      {"Delete", {"DELETE", "DEL"}},
      {"Insert", {"INSERT"}},
      {"Home", {"HOME"}},
      {"End", {"END"}},
      {"PageUp", {"PAGEUP"}},
      {"PageDown", {"PAGEDOWN"}},
      {"ArrowUp", {"ARROWUP", "UP"}},
      {"ArrowDown", {"ARROWDOWN", "DOWN"}},
      {"ArrowLeft", {"ARROWLEFT", "LEFT"}},
      {"ArrowRight", {"ARROWRIGHT", "RIGHT"}},
      {"PrintScreen", {"PRINTSCREEN"}},
      {"Pause", {"PAUSE"}},
      {"ScrollLock", {"SCROLLLOCK"}},
      {"ContextMenu", {"CONTEXTMENU"}},
      {"Minus", {"MINUS", "-"}},
      {"Equal", {"EQUAL", "="}},
      {"BracketLeft", {"BRACKETLEFT", "["}},
      {"BracketRight", {"BRACKETRIGHT", "]"}},
      {"Backslash", {"BACKSLASH", "\\"}},
      {"Semicolon", {"SEMICOLON", ";"}},
      {"Quote", {"QUOTE", "'"}},
      {"Comma", {"COMMA", ","}},
      {"Period", {"PERIOD", "."}},
      {"Slash", {"SLASH", "/"}},
      {"Backquote", {"BACKQUOTE", "`"}},
      {"Plus", {"PLUS", "+"}},
      {"AudioVolumeUp", {"AUDIOVOLUMEUP"}},
      {"AudioVolumeDown", {"AUDIOVOLUMEDOWN"}},
      {"AudioVolumeMute", {"AUDIOVOLUMEMUTE"}},
      {"MediaPlayPause", {"MEDIAPLAYPAUSE"}},
      {"MediaStop", {"MEDIASTOP"}},
      {"MediaTrackNext", {"MEDIATRACKNEXT"}},
      {"MediaTrackPrevious", {"MEDIATRACKPREVIOUS"}},
  };
  // A function-local static builds the table once, on first use.
  return keys;
}

// A single UTF-8 character other than a letter, digit or named key (a shifted symbol such as "!",
// or a letter of another alphabet) is its own key.
bool is_single_character(std::string_view text) {
  if (text.empty()) return false;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The UTF-8 lead byte gives the sequence length: below 0x80 is 1 byte, 110xxxxx is 2, 1110xxxx
  // is 3 and 11110xxx is 4; a continuation byte or an invalid lead gives 0. For example "é" is
  // 0xC3 0xA9, so it has length 2.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length != text.size()) return false;
  // A single ASCII byte counts only when it is printable and not a space, so space, control
  // characters and DEL are refused.
  if (length == 1) return lead > 0x20 && lead < 0x7F;
  for (std::size_t i = 1; i < length; ++i)
    if ((static_cast<unsigned char>(text[i]) >> 6) != 0x2) return false;
  return true;
}

std::optional<std::string> key_for(std::string_view token) {
  const std::string key = upper(token);
  // Letters are returned upper case: "m" and "KeyM" both give "M".
  if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0]))) return key;
  if (key.size() == 4 && key.rfind("KEY", 0) == 0 && std::isalpha(static_cast<unsigned char>(key[3])))
    return key.substr(3);
  // Digits get the "Digit" prefix: "5" and "Digit5" both give "Digit5".
  if (key.size() == 1 && std::isdigit(static_cast<unsigned char>(key[0]))) return "Digit" + key;
  if (key.size() == 6 && key.rfind("DIGIT", 0) == 0 && std::isdigit(static_cast<unsigned char>(key[5])))
    return "Digit" + key.substr(5);
  // Function keys: "F9" and "f12" pass, while "F0", "F25" and the zero-padded "F09" are refused. A
  // bare "F" has size 1 and was already taken as a letter above.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' &&
      std::all_of(key.begin() + 1, key.end(), [](unsigned char c) { return std::isdigit(c); })) {
    const int number = std::stoi(key.substr(1));
    if (number >= 1 && number <= 24 && key[1] != '0') return key;
    return std::nullopt;
  }
  // Named keys are tried after letters, digits and function keys, so "-" becomes "Minus" and "+"
  // becomes "Plus" rather than falling through to the single-character rule.
  for (const auto& named : named_keys())
    for (auto alias : named.aliases)
      if (alias == key) return std::string(named.canonical);
  // The token's own case is kept here, because only ASCII was upper-cased and a character from
  // another alphabet is returned as written.
  if (is_single_character(token)) return std::string(token);
  return std::nullopt;
}

// Splits at "+"; a "+" right after a separator (or alone) is the key "+" itself ("Ctrl++").
std::vector<std::string> split_parts(const std::string& text) {
  std::vector<std::string> parts;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '+') {
      current += text[i];
      continue;
    }
    // For "Ctrl++" the first "+" ends "Ctrl"; the second one comes with current empty and is the
    // last character, so it becomes the part "+". The result is ["Ctrl", "+"]. A "+" with text
    // after it, as in "Ctrl++A", instead yields an empty part.
    const bool key_plus = current.empty() && i + 1 == text.size();
    if (key_plus) {
      current = "+";
      continue;
    }
    parts.push_back(current);
    current.clear();
  }
  // The last part is always pushed, so a trailing separator such as "Ctrl+" gives an empty final
  // part, which parse_accelerator rejects.
  parts.push_back(current);
  return parts;
}

}  // namespace

Result<Shortcut> parse_accelerator(const std::string& text) {
  if (text.empty()) return make_error("empty accelerator");
  Shortcut shortcut;
  std::optional<std::string> key;
  for (const auto& part : split_parts(text)) {
    if (part.empty()) return make_error("empty part in accelerator \"" + text + "\"");
    // A repeated modifier, as in "Ctrl+Ctrl+A", is simply ORed in again and is not an error.
    if (auto mod = modifier_for(part)) {
      // Modifiers must all come before the key: "A+Ctrl" is refused, not reordered.
      if (key) return make_error("modifier \"" + part + "\" after the key in accelerator \"" + text + "\"");
      shortcut.modifiers |= *mod;
      continue;
    }
    if (key) return make_error("more than one key in accelerator \"" + text + "\"");
    key = key_for(part);
    if (!key) return make_error("unknown key \"" + part + "\" in accelerator \"" + text + "\"");
  }
  if (!key) return make_error("no key in accelerator \"" + text + "\"");
  // For "ctrl+shift+m" the result is modifiers Control|Shift with key "M".
  shortcut.key = *key;
  return shortcut;
}

std::string format_accelerator(const Shortcut& shortcut) {
  std::string text;
  // The fixed order makes the text canonical, so equal shortcuts always format the same way; the
  // registry in portal_shortcuts uses this text as the shortcut id.
  if (shortcut.modifiers & kModControl) text += "Ctrl+";
  if (shortcut.modifiers & kModShift) text += "Shift+";
  if (shortcut.modifiers & kModAlt) text += "Alt+";
  if (shortcut.modifiers & kModSuper) text += "Super+";
  return text + shortcut.key;
}

}  // namespace tavu::framework

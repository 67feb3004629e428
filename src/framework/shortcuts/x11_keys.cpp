/*
 * Maps a canonical key name to an X key symbol by trying, in order, a single uppercase letter, a
 * "Digit" name, a function-key name, a fixed table of named keys, and finally any single UTF-8
 * character; a name matching none of these gives NoSymbol.
 */
#include "framework/shortcuts/x11_keys.h"

#include <X11/X.h>
#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <cctype>
#include <map>

namespace tavu::framework {
namespace {

// Built on the first call; a function-local static is initialised once even when several threads
// call at the same time.
const std::map<std::string, KeySym>& named_keysyms() {
  static const std::map<std::string, KeySym> names{
      {"Space", XK_space},
      {"Tab", XK_Tab},
      {"Enter", XK_Return},
      {"Escape", XK_Escape},
      {"Backspace", XK_BackSpace},
      {"Delete", XK_Delete},
      {"Insert", XK_Insert},
      {"Home", XK_Home},
      {"End", XK_End},
      {"PageUp", XK_Page_Up},
      {"PageDown", XK_Page_Down},
      {"ArrowUp", XK_Up},
      {"ArrowDown", XK_Down},
      {"ArrowLeft", XK_Left},
      {"ArrowRight", XK_Right},
      {"PrintScreen", XK_Print},
      {"Pause", XK_Pause},
      {"ScrollLock", XK_Scroll_Lock},
      {"ContextMenu", XK_Menu},
      {"Minus", XK_minus},
      {"Equal", XK_equal},
      {"BracketLeft", XK_bracketleft},
      {"BracketRight", XK_bracketright},
      {"Backslash", XK_backslash},
      {"Semicolon", XK_semicolon},
      {"Quote", XK_apostrophe},
      {"Comma", XK_comma},
      {"Period", XK_period},
      {"Slash", XK_slash},
      {"Backquote", XK_grave},
      {"Plus", XK_plus},
      {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
      {"AudioVolumeDown", XF86XK_AudioLowerVolume},
      {"AudioVolumeMute", XF86XK_AudioMute},
      {"MediaPlayPause", XF86XK_AudioPlay},
      {"MediaStop", XF86XK_AudioStop},
      {"MediaTrackNext", XF86XK_AudioNext},
      {"MediaTrackPrevious", XF86XK_AudioPrev},
  };
  return names;
}

// The code point of a text holding exactly one UTF-8 character, or 0.
char32_t single_code_point(const std::string& text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
  // four; for "é", bytes C3 A9, C3 >> 5 is 6, so two.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || length != text.size()) return 0;
  // The lead byte keeps its payload bits and each further byte adds its low six: for C3 A9, 0xC3 &
  // 0x1F is 3, then (3 << 6) | 0x29 gives 0xE9.
  char32_t cp = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
  for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  return cp;
}

}  // namespace

unsigned long keysym_for_key(const std::string& key) {
  // Letter key symbols are consecutive, so "K" gives XK_a + 10, the lowercase XK_k.
  if (key.size() == 1 && std::isupper(static_cast<unsigned char>(key[0]))) return XK_a + (key[0] - 'A');
  // "Digit7" gives XK_0 + 7.
  if (key.size() == 6 && key.rfind("Digit", 0) == 0) return XK_0 + (key[5] - '0');
  // Function-key symbols are consecutive: "F12" gives XK_F1 + 11.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1])))
    return XK_F1 + (std::stoi(key.substr(1)) - 1);
  if (auto it = named_keysyms().find(key); it != named_keysyms().end()) return it->second;
  const char32_t cp = single_code_point(key);
  // A name that is none of the above and not exactly one character, such as "Foo", has no key
  // symbol.
  if (cp == 0) return NoSymbol;
  // Latin-1 characters are their own key symbols; the rest use the Unicode range.
  return cp < 0x100 ? static_cast<KeySym>(cp) : static_cast<KeySym>(0x01000000 | cp);
}

}  // namespace tavu::framework

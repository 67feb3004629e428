#include "framework/shortcuts/portal_trigger.h"

#include <X11/Xlib.h>
#undef Status  // Xlib's macro; Status is the project's result type

#include "framework/shortcuts/x11_keys.h"

namespace tavu::framework {

Result<std::string> portal_trigger(const Shortcut& shortcut) {
  const unsigned long keysym = keysym_for_key(shortcut.key);
  // The names of the X and XKB key symbols are the same; XKeysymToString needs no display.
  const char* name = keysym == NoSymbol ? nullptr : XKeysymToString(keysym);
  if (!name) return make_error("unknown key \"" + shortcut.key + "\"");
  std::string trigger;
  if (shortcut.modifiers & kModControl) trigger += "CTRL+";
  if (shortcut.modifiers & kModShift) trigger += "SHIFT+";
  if (shortcut.modifiers & kModAlt) trigger += "ALT+";
  if (shortcut.modifiers & kModSuper) trigger += "LOGO+";
  return trigger + name;
}

}  // namespace tavu::framework

#pragma once
// A shortcut in the trigger format of the desktop portal's global shortcuts: the modifiers CTRL,
// SHIFT, ALT and LOGO, then the key's XKB key-symbol name, joined by "+" ("CTRL+SHIFT+m").

#include <string>

#include "framework/app_handle.h"
#include "support/result.h"

namespace tavu::framework {

// An error for a key without a key symbol.
Result<std::string> portal_trigger(const Shortcut& shortcut);

}  // namespace tavu::framework

#pragma once
// Accelerator texts: modifiers and one key joined by "+", e.g. "Ctrl+Shift+M", "F9", "Alt+SPACE".
// Names are matched without regard to case; "Cmd", "Command" and "CommandOrControl" mean Control.

#include <string>

#include "framework/app_handle.h"
#include "support/result.h"

namespace tavu::framework {

// The shortcut an accelerator text names, or a parse error text.
Result<Shortcut> parse_accelerator(const std::string& text);

// The canonical text of a shortcut: modifiers in the order Ctrl, Shift, Alt, Super, then the key.
std::string format_accelerator(const Shortcut& shortcut);

}  // namespace tavu::framework

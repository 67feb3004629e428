#pragma once
// The X key symbol of a canonical key name of parse_accelerator (NoSymbol when it has none).

#include <X11/X.h>

#include <string>

namespace tavu::framework {

KeySym keysym_for_key(const std::string& key);

}  // namespace tavu::framework

#pragma once
// The X key symbol (a KeySym) of a canonical key name of parse_accelerator; 0 (NoSymbol) when
// it has none. Kept free of Xlib's headers, whose macros clash with common names.

#include <string>

namespace tavu::framework {

unsigned long keysym_for_key(const std::string& key);

}  // namespace tavu::framework

/*
 * Checks keysym_for_key, which maps the canonical key name of a parsed Shortcut to an X11 key
 * symbol. Each accelerator is parsed first and only its key field is converted, so modifiers play
 * no part. The expected values are constants from the standard X11 keysym headers. Letters map to
 * the lower-case symbol, and punctuation and named keys map to their named symbols.
 */
#include "framework/shortcuts/x11_keys.h"

#include <gtest/gtest.h>

#include "framework/shortcuts/accelerator.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace tavu::framework {
namespace {

// Many inputs use upper-case names such as "ARROWUP", so the parser's normalisation is exercised
// before the lookup. keysym is unsigned long to hold X11 KeySym values.
TEST(X11Keys, EveryParsedKeyHasItsKeySymbol) {
  struct Case {
    std::string accelerator;
    unsigned long keysym;
  };
  for (const auto& c : {Case{"Ctrl+Shift+M", XK_m},
                        Case{"Ctrl+1", XK_1},
                        Case{"F9", XK_F9},
                        Case{"F24", XK_F24},
                        Case{"Alt+SPACE", XK_space},
                        Case{"TAB", XK_Tab},
                        Case{"ENTER", XK_Return},
                        Case{"ARROWUP", XK_Up},
                        Case{"ARROWDOWN", XK_Down},
                        Case{"ARROWLEFT", XK_Left},
                        Case{"ARROWRIGHT", XK_Right},
                        Case{"Ctrl+-", XK_minus},
                        Case{"Ctrl+=", XK_equal},
                        Case{"Ctrl+[", XK_bracketleft},
                        Case{"Ctrl+;", XK_semicolon},
                        Case{"Ctrl+'", XK_apostrophe},
                        Case{"Ctrl+,", XK_comma},
                        Case{"Ctrl+.", XK_period},
                        Case{"Ctrl+/", XK_slash},
                        Case{"Ctrl+`", XK_grave},
                        Case{"Ctrl+\\", XK_backslash},
                        Case{"Shift+!", XK_exclam},
                        Case{"Shift++", XK_plus},
                        Case{"Shift+@", XK_at},
                        Case{"PAGEUP", XK_Page_Up},
                        Case{"DELETE", XK_Delete},
                        Case{"PRINTSCREEN", XK_Print},
                        Case{"AUDIOVOLUMEMUTE", XF86XK_AudioMute},
                        Case{"Alt+É", XK_Eacute},
                        Case{"Alt+€", 0x010020ACul}}) {
    // The ASSERT skips the keysym check when parsing fails, so a keysym mismatch is only reported
    // for text that parsed.
    auto shortcut = parse_accelerator(c.accelerator);
    ASSERT_TRUE(shortcut.ok()) << c.accelerator << ": " << shortcut.error();
    EXPECT_EQ(keysym_for_key(shortcut->key), c.keysym) << c.accelerator;
  }
}

}  // namespace
}  // namespace tavu::framework

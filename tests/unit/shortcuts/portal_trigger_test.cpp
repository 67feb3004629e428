/*
 * Checks portal_trigger, which turns a parsed Shortcut into a trigger string. Each accelerator is
 * first run through parse_accelerator, and the result is converted and compared with the expected
 * text. The expectations show modifiers in upper case in the order CTRL, SHIFT, ALT, LOGO. Keys
 * are written as key-symbol names, such as lower-case letters, "Next" for PageDown and XF86 names
 * for media keys.
 */
#include "framework/shortcuts/portal_trigger.h"

#include <gtest/gtest.h>

#include "framework/shortcuts/accelerator.h"

namespace tavu::framework {
namespace {

// The two ASSERTs tell the failures apart: the first catches a parser fault and the second a
// conversion fault, and each prints the matching error.
TEST(PortalTrigger, EveryModifierAndKeyOfTheParserHasItsTrigger) {
  struct Case {
    std::string accelerator;
    std::string trigger;
  };
  for (const auto& c : {Case{"Ctrl+Shift+M", "CTRL+SHIFT+m"},
                        Case{"Control+Alt+T", "CTRL+ALT+t"},
                        Case{"CommandOrControl+K", "CTRL+k"},
                        Case{"Option+K", "ALT+k"},
                        Case{"Super+M", "LOGO+m"},
                        Case{"Meta+M", "LOGO+m"},
                        Case{"Win+M", "LOGO+m"},
                        Case{"Super+Alt+Shift+Ctrl+F9", "CTRL+SHIFT+ALT+LOGO+F9"},
                        Case{"F24", "F24"},
                        Case{"Ctrl+1", "CTRL+1"},
                        Case{"Alt+Space", "ALT+space"},
                        Case{"Enter", "Return"},
                        Case{"ArrowUp", "Up"},
                        Case{"PageDown", "Next"},
                        Case{"Ctrl+-", "CTRL+minus"},
                        Case{"Ctrl+\\", "CTRL+backslash"},
                        Case{"Shift++", "SHIFT+plus"},
                        Case{"Shift+!", "SHIFT+exclam"},
                        Case{"AudioVolumeMute", "XF86AudioMute"},
                        Case{"MediaPlayPause", "XF86AudioPlay"},
                        Case{"Ctrl+é", "CTRL+eacute"},
                        Case{"Ctrl+€", "CTRL+U20AC"}}) {
    auto shortcut = parse_accelerator(c.accelerator);
    ASSERT_TRUE(shortcut) << c.accelerator << ": " << shortcut.error();
    auto trigger = portal_trigger(*shortcut);
    ASSERT_TRUE(trigger) << c.accelerator << ": " << trigger.error();
    EXPECT_EQ(*trigger, c.trigger) << c.accelerator;
  }
}

// The Shortcut is built directly rather than parsed, since the parser would reject "NoSuchKey".
// Only the presence of the key name in the error is checked, not its wording.
TEST(PortalTrigger, AKeyWithoutKeySymbolIsAnError) {
  auto trigger = portal_trigger(Shortcut{kModControl, "NoSuchKey"});
  ASSERT_FALSE(trigger);
  EXPECT_NE(trigger.error().find("NoSuchKey"), std::string::npos);
}

}  // namespace
}  // namespace tavu::framework

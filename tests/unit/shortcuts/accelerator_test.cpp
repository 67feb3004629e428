/*
 * Checks the accelerator parser and formatter from the outside. Parameterised suites pass text
 * through parse_accelerator and compare the result with an expected modifier mask and canonical
 * key name. A second suite expects exact error texts for malformed input. Two plain tests check
 * that format_accelerator uses a fixed modifier order and that its output parses back to the same
 * Shortcut. The expectations show that the parser folds aliases such as Cmd, Command,
 * CommandOrControl and Option onto four modifier bits and normalises key names, so "1" becomes
 * "Digit1" and "KeyQ" becomes "Q".
 */
#include "framework/shortcuts/accelerator.h"

#include <gtest/gtest.h>

namespace tavu::framework {
namespace {

// One parse expectation: the input text, the modifier bits it should yield as an OR of kMod
// constants, and the canonical key name.
struct ParseCase {
  std::string text;
  uint32_t modifiers;
  std::string key;
};
// Lets gtest name a failing parameter by its quoted text instead of printing the raw struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class ParsesAccelerator : public ::testing::TestWithParam<ParseCase> {};

// ok() is asserted first, so parsed is only dereferenced on success; the parser's error text is
// printed to show why a case failed.
TEST_P(ParsesAccelerator, ToModifiersAndKey) {
  const auto& c = GetParam();
  auto parsed = parse_accelerator(c.text);
  ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error();
  // The Shortcut comparison covers both the mask and the key string, so "Ctrl+1" must yield
  // exactly kModControl and "Digit1".
  EXPECT_EQ(*parsed, (Shortcut{c.modifiers, c.key})) << c.text;
}

// Every text the Settings view builds: "Ctrl"/"Cmd", "Shift", "Alt", "Super", then the key in capitals.
INSTANTIATE_TEST_SUITE_P(
    SettingsViewTexts, ParsesAccelerator,
    ::testing::Values(ParseCase{"Ctrl+Shift+M", kModControl | kModShift, "M"}, ParseCase{"F9", 0, "F9"},
                      ParseCase{"Cmd+M", kModControl, "M"}, ParseCase{"Alt+SPACE", kModAlt, "Space"},
                      ParseCase{"Super+TAB", kModSuper, "Tab"}, ParseCase{"Ctrl+ENTER", kModControl, "Enter"},
                      ParseCase{"Ctrl+Shift+Alt+Super+F24", kModControl | kModShift | kModAlt | kModSuper, "F24"},
                      ParseCase{"Ctrl+1", kModControl, "Digit1"}, ParseCase{"Shift+!", kModShift, "!"},
                      ParseCase{"Ctrl+ARROWUP", kModControl, "ArrowUp"}, ParseCase{"ARROWLEFT", 0, "ArrowLeft"},
                      ParseCase{"Ctrl+-", kModControl, "Minus"}, ParseCase{"Ctrl+/", kModControl, "Slash"},
                      ParseCase{"Shift++", kModShift, "Plus"}, ParseCase{"Ctrl+PAGEDOWN", kModControl, "PageDown"},
                      ParseCase{"Alt+É", kModAlt, "É"}, ParseCase{"Ctrl+BACKSPACE", kModControl, "Backspace"}));

// Spellings beyond the Settings view's output that the parser still accepts: lower case, platform
// aliases, "Return" for Enter, the "KeyQ" form, and a doubled modifier that sets its bit only
// once.
INSTANTIATE_TEST_SUITE_P(
    OtherSpellings, ParsesAccelerator,
    ::testing::Values(ParseCase{"control+shift+m", kModControl | kModShift, "M"},
                      ParseCase{"CommandOrControl+K", kModControl, "K"}, ParseCase{"Command+K", kModControl, "K"},
                      ParseCase{"Option+Return", kModAlt, "Enter"}, ParseCase{"Meta+Space", kModSuper, "Space"},
                      ParseCase{"Ctrl+KeyQ", kModControl, "Q"}, ParseCase{"Digit0", 0, "Digit0"},
                      ParseCase{"Shift+Shift+A", kModShift, "A"}, ParseCase{"Ctrl+Escape", kModControl, "Escape"}));

// One rejection: the input and the exact error expected, which quotes the offending part and the
// whole accelerator.
struct RejectCase {
  std::string text;
  std::string error;
};
void PrintTo(const RejectCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class RejectsAccelerator : public ::testing::TestWithParam<RejectCase> {};

// The error is compared as an exact string, so any change to the parser's wording or quoting
// breaks these cases.
TEST_P(RejectsAccelerator, WithAClearText) {
  const auto& c = GetParam();
  auto parsed = parse_accelerator(c.text);
  ASSERT_FALSE(parsed.ok()) << c.text;
  EXPECT_EQ(parsed.error(), c.error);
}

// Whitespace is not trimmed, so " M" counts as an unknown key. F keys are accepted only from F1 to
// F24. "Ctrl++A" reports an empty part, while a "+" that ends the text, as in "Shift++", is read
// as the Plus key.
INSTANTIATE_TEST_SUITE_P(
    Faults, RejectsAccelerator,
    ::testing::Values(RejectCase{"", "empty accelerator"},
                      RejectCase{"   ", "unknown key \"   \" in accelerator \"   \""},
                      RejectCase{"Ctrl+Shift", "no key in accelerator \"Ctrl+Shift\""},
                      RejectCase{"Ctrl+A+B", "more than one key in accelerator \"Ctrl+A+B\""},
                      RejectCase{"A+Ctrl", "modifier \"Ctrl\" after the key in accelerator \"A+Ctrl\""},
                      RejectCase{"Ctrl+Hyper+A", "unknown key \"Hyper\" in accelerator \"Ctrl+Hyper+A\""},
                      RejectCase{"Ctrl++A", "empty part in accelerator \"Ctrl++A\""},
                      RejectCase{"F25", "unknown key \"F25\" in accelerator \"F25\""},
                      RejectCase{"F0", "unknown key \"F0\" in accelerator \"F0\""},
                      RejectCase{"Ctrl+ M", "unknown key \" M\" in accelerator \"Ctrl+ M\""}));

// The mask bits are passed in scrambled order and still come out as Ctrl, Shift, Alt, Super; a
// zero mask writes only the key.
TEST(FormatAccelerator, WritesModifiersInFixedOrder) {
  EXPECT_EQ(format_accelerator(Shortcut{kModSuper | kModShift | kModControl | kModAlt, "M"}), "Ctrl+Shift+Alt+Super+M");
  EXPECT_EQ(format_accelerator(Shortcut{0, "F9"}), "F9");
}

// Whatever format_accelerator writes for each parsed shortcut must parse again into an equal
// Shortcut, including the awkward "Shift++".
TEST(FormatAccelerator, ReadsBackToTheSameShortcut) {
  for (const char* text : {"Ctrl+Shift+M", "Alt+SPACE", "Shift++", "Super+ArrowUp", "Ctrl+1"}) {
    auto parsed = parse_accelerator(text);
    ASSERT_TRUE(parsed.ok()) << text;
    auto again = parse_accelerator(format_accelerator(*parsed));
    ASSERT_TRUE(again.ok()) << format_accelerator(*parsed) << ": " << again.error();
    EXPECT_EQ(*again, *parsed);
  }
}

}  // namespace
}  // namespace tavu::framework

/*
 * Tests the UTF-8 helpers. is_valid_utf8 rejects truncated, overlong, surrogate and out-of-range
 * sequences as well as stray continuation bytes. read_utf8 decodes one sequence at a byte offset
 * into a code point and its length, append_utf8 encodes one back, and utf8_lossy repairs text so
 * that the result passes validation.
 */
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavu {
namespace {

TEST(Utf8, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"plain ascii {\"a\":1}", true},
      {"\xc3\xa4 \xe2\x82\xac \xf0\x9f\x8e\x99", true},  // 2, 3 and 4 byte forms
      {"\xf4\x8f\xbf\xbf", true},                        // U+10FFFF
      {"\xff", false},
      {"\x80", false},                 // continuation without a lead
      {"\xc3", false},                 // truncated
      {"\xe2\x82", false},             // truncated
      {"\xc0\xaf", false},             // overlong
      {"\xe0\x80\xaf", false},         // overlong
      {"\xed\xa0\x80", false},         // surrogate
      {"\xf4\x90\x80\x80", false},     // beyond U+10FFFF
      {"\xc3\x28", false},             // bad continuation
      {std::string("a\0b", 3), true},  // NUL is valid UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << ::testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, ReadsOneSequenceAndEncodesItBack) {
  const std::string text = "a\xc3\xa4\xf0\x9f\x8e\x99";
  // Offsets 0, 1 and 3 are where the sequences start: one byte at 0, two at 1, four at 3.
  auto ascii = read_utf8(text, 0);
  auto two = read_utf8(text, 1);
  auto four = read_utf8(text, 3);
  ASSERT_TRUE(ascii && two && four);
  EXPECT_EQ(ascii->code_point, U'a');
  EXPECT_EQ(two->length, 2u);
  EXPECT_EQ(four->code_point, U'\U0001F399');
  std::string again;
  for (char32_t c : {ascii->code_point, two->code_point, four->code_point}) append_utf8(again, c);
  // Encoding the three decoded code points in order must rebuild the original bytes exactly.
  EXPECT_EQ(again, text);
}

TEST(Utf8, LossyReplacesEveryByteThatStartsNoSequence) {
  struct Case {
    std::string bytes;
    std::string expected;
  };
  const std::string fffd = "\xef\xbf\xbd";
  // One fffd replaces each byte that starts no valid sequence. A truncated two-byte prefix
  // therefore gives two replacements and a three-byte surrogate gives three, while the ASCII that
  // follows is kept.
  const std::vector<Case> cases = {
      {"", ""},
      {"/usr/bin/pacat", "/usr/bin/pacat"},
      {"caf\xc3\xa9 \xf0\x9f\x8e\x99", "caf\xc3\xa9 \xf0\x9f\x8e\x99"},  // valid text stays
      {"/tmp/pac\xe9t", "/tmp/pac" + fffd + "t"},                        // Latin-1 byte
      {"\xff\xfe", fffd + fffd},
      {"a\xc3", "a" + fffd},                        // truncated at the end
      {"\xe2\x82(", fffd + fffd + "("},             // truncated, then ASCII
      {"\xc0\xaf", fffd + fffd},                    // overlong
      {"\xed\xa0\x80x", fffd + fffd + fffd + "x"},  // surrogate
  };
  for (const auto& c : cases) {
    const std::string repaired = utf8_lossy(c.bytes);
    EXPECT_EQ(repaired, c.expected) << ::testing::PrintToString(c.bytes);
    // The repaired text must be valid whatever the input.
    EXPECT_TRUE(is_valid_utf8(repaired)) << ::testing::PrintToString(c.bytes);
  }
}

}  // namespace
}  // namespace tavu

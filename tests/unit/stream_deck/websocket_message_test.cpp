/*
 * Table-driven tests of deserialize_websocket_message and serialize_websocket_message. Reading
 * accepts a JSON object with optional "type", "muted" and "action" keys, or an array of exactly
 * three elements in that order; any other JSON value, malformed JSON, a repeated known key, a
 * value of the wrong kind or trailing non-whitespace is an error. Writing emits compact JSON with
 * keys in type, muted, action order, skipping absent optional ones, and each written text must
 * read back to the same message.
 */
#include "integrations/stream_deck/websocket_message.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavu::stream_deck {
namespace {

// One input with the message it must parse to. An empty expected value means the input must be
// rejected.
struct ReadCase {
  std::string input;
  std::optional<WebSocketMessage> expected;  // none: a parse error
};

// An absent or empty type is the empty string, as the "{}" case shows.
WebSocketMessage msg(std::string type, std::optional<bool> muted = std::nullopt,
                     std::optional<std::string> action = std::nullopt) {
  return WebSocketMessage{std::move(type), muted, std::move(action)};
}

// Gives depth opening brackets, then as many closing ones; nested(3) is "[[[]]]". Used to probe
// how deep a skipped value may nest.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Unknown keys are matched exactly, so "Type" or "action " is skipped, but their values must still
// be well-formed JSON. A skipped value nested kMaxSkippedDepth - 1 arrays deep is read,
// kMaxSkippedDepth deep is an error. Repeating an unknown key is allowed; repeating a known one is
// not.
const std::vector<ReadCase> kReadCases = {
    // objects in any order, absent keys
    {"{}", msg("")},
    {R"({"type":"status","muted":true})", msg("status", true)},
    {R"({"action":"mute","muted":false,"type":"t"})", msg("t", false, "mute")},
    {R"({"action":"toggle"})", msg("", std::nullopt, "toggle")},
    {" \t\r\n{ \"muted\" : true } \t\r\n", msg("", true)},
    // null counts as absent for muted and action, never for type
    {R"({"muted":null,"action":null})", msg("")},
    {R"({"type":null})", std::nullopt},
    // unknown keys are skipped whatever they hold
    {R"({"type":"x","extra":{"a":[1,2,{"b":null}]},"action":"toggle"})", msg("x", std::nullopt, "toggle")},
    {R"({"n":-1.5e300,"big":123456789012345678901234567890,"s":"\u00e9","t":true,"z":null})", msg("")},
    {R"({"Type":"x","MUTED":1,"action ":5})", msg("")},
    // a number beyond the double range is still a number
    {R"({"action":"toggle","x":1e400})", msg("", std::nullopt, "toggle")},
    {R"({"x":[-1E+400,1e99999,{"y":2e308}],"type":"big"})", msg("big")},
    {R"({"x":1e-400,"y":-0.0e-99999})", msg("")},
    {R"({"type":"1e400","action":"a\"1e400"})", msg("1e400", std::nullopt, "a\"1e400")},
    {R"({"muted":1e400})", std::nullopt},
    {R"(["a",1e400,"b"])", std::nullopt},
    {"1e400", std::nullopt},
    // malformed numbers stay errors
    {R"({"x":01})", std::nullopt},
    {R"({"x":1.})", std::nullopt},
    {R"({"x":-})", std::nullopt},
    {R"({"x":1e})", std::nullopt},
    {R"({"x":1-2})", std::nullopt},
    {R"({"x":.5})", std::nullopt},
    {R"({"extra":)" + nested(kMaxSkippedDepth - 1) + "}", msg("")},
    {R"({"extra":)" + nested(kMaxSkippedDepth) + "}", std::nullopt},
    // keys compare after unescaping
    {R"({"\u0074ype":"esc","mu\u0074ed":true})", msg("esc", true)},
    // repeated keys are errors, also after a null
    {R"({"action":"toggle","action":"toggle"})", std::nullopt},
    {R"({"muted":null,"muted":true})", std::nullopt},
    {R"({"type":"a","type":"b"})", std::nullopt},
    {R"({"action":null,"action":null})", std::nullopt},
    {R"({"extra":1,"extra":2})", msg("")},
    // values of the wrong kind
    {R"({"muted":"true"})", std::nullopt},
    {R"({"muted":1})", std::nullopt},
    {R"({"action":5})", std::nullopt},
    {R"({"type":5})", std::nullopt},
    {R"({"action":["toggle"]})", std::nullopt},
    {R"({"muted":{}})", std::nullopt},
    // the array form
    {R"(["",true,"mute"])", msg("", true, "mute")},
    {R"(["status",null,null])", msg("status")},
    {R"(["toggle"])", std::nullopt},
    {"[]", std::nullopt},
    {R"(["a",true,"b","c"])", std::nullopt},
    {R"([null,true,"b"])", std::nullopt},
    {R"(["a","true","b"])", std::nullopt},
    {R"(["a",true,{}])", std::nullopt},
    {R"([["a"],true,"b"])", std::nullopt},
    // other JSON values and non-JSON
    {R"("toggle")", std::nullopt},
    {"5", std::nullopt},
    {"true", std::nullopt},
    {"null", std::nullopt},
    {"", std::nullopt},
    {"   ", std::nullopt},
    {"hello", std::nullopt},
    {"Binary Data<length=3>", std::nullopt},
    {R"({"action":"toggle")", std::nullopt},
    {R"({"action":"toggle",})", std::nullopt},
    {"{\"action\":\"\xff\"}", std::nullopt},
    // a byte-order mark is not part of a JSON value
    {"\xef\xbb\xbf{\"action\":\"toggle\"}", std::nullopt},
    {"\xef\xbb\xbf{}", std::nullopt},
    {" \xef\xbb\xbf{}", std::nullopt},
    {"{\"type\":\"\xef\xbb\xbf\"}", msg("\xef\xbb\xbf")},
    // only whitespace after the value
    {"{\"action\":\"toggle\"}\n", msg("", std::nullopt, "toggle")},
    {R"({"action":"toggle"}x)", std::nullopt},
    {R"({"action":"toggle"}{})", std::nullopt},
    {"{\"action\":\"toggle\"}\v", std::nullopt},
};

// A success row must parse and compare equal field by field. An error row only has to fail; the
// error text is checked in the next test.
TEST(WebSocketMessageRead, TableOfCases) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.input);
    auto result = deserialize_websocket_message(c.input);
    if (c.expected) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, *c.expected);
    } else {
      EXPECT_FALSE(result.ok());
    }
  }
}

// The error names the record and, for the array form, the three expected elements, or it names the
// repeated key.
TEST(WebSocketMessageRead, ErrorsNameTheRecord) {
  struct Case {
    std::string input;
    std::string expected_part;
  };
  const std::vector<Case> cases = {
      {R"("toggle")", "struct WebSocketMessage"},
      {"5", "struct WebSocketMessage"},
      {R"(["toggle"])", "struct WebSocketMessage with 3 elements"},
      {"[]", "struct WebSocketMessage with 3 elements"},
      {R"({"action":"toggle","action":"toggle"})", "duplicate field `action`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = deserialize_websocket_message(c.input);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find(c.expected_part), std::string::npos) << result.error();
  }
}

TEST(WebSocketMessageWrite, CompactKeysInOrderOnlyPresentOnes) {
  struct Case {
    WebSocketMessage message;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {msg("status", false), R"({"type":"status","muted":false})"},
      {msg("status", true), R"({"type":"status","muted":true})"},
      {msg("status"), R"({"type":"status"})"},
      {msg(""), R"({"type":""})"},
      {msg("t", true, "mute"), R"({"type":"t","muted":true,"action":"mute"})"},
      {msg("t", std::nullopt, "toggle"), R"({"type":"t","action":"toggle"})"},
      {msg("q\"b\\s/", std::nullopt, "\n\r\t\b\f\x01\x1f"), R"({"type":"q\"b\\s/","action":"\n\r\t\b\f\u0001\u001f"})"},
      {msg("Mykrofoni mykistetty \xc3\xa4\xe2\x9c\x93"), "{\"type\":\"Mykrofoni mykistetty \xc3\xa4\xe2\x9c\x93\"}"},
  };
  for (const auto& c : cases) {
    std::string out;
    serialize_websocket_message(c.message, out);
    EXPECT_EQ(out, c.expected);
    // Reading the written text must give back the original, so writer and reader agree on escapes
    // and absent keys.
    auto back = deserialize_websocket_message(out);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, c.message) << out;
  }
}

TEST(WebSocketMessageWrite, AppendsToTheBuffer) {
  std::string out = "x";
  out.reserve(kMessageBufferReserve);
  // If the append grew past the reserved capacity, the string would move its storage and this
  // pointer would differ.
  const auto* data = out.data();
  serialize_websocket_message(msg("status", true), out);
  EXPECT_EQ(out, R"(x{"type":"status","muted":true})");
  EXPECT_EQ(out.data(), data);  // a status frame fits the reserved room
}

}  // namespace
}  // namespace tavu::stream_deck

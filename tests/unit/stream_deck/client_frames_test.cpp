/*
 * Checks how the deck client layer turns incoming frames into commands and builds outgoing ones.
 * Binary payloads become text through binary_frame_text, client_frame_command maps that text to an
 * optional DeckCommand, status_frame_text builds the status reply, and is_web_page_origin
 * classifies a connection's origin.
 */
#include "integrations/stream_deck/client_frames.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavu::stream_deck {
namespace {

TEST(ClientFrames, BinaryPayloadAsText) {
  EXPECT_EQ(binary_frame_text(R"({"action":"toggle"})"), R"({"action":"toggle"})");
  // Valid JSON text passes through unchanged. Bytes that are not valid UTF-8 become a placeholder
  // that carries only the byte count, here 3.
  EXPECT_EQ(binary_frame_text("\xff\xfe\x01"), "Binary Data<length=3>");
  EXPECT_EQ(binary_frame_text(std::string(1000, '\x80')), "Binary Data<length=1000>");
  // The placeholder never parses as a command, so a binary frame with bad bytes is ignored.
  EXPECT_EQ(client_frame_command(binary_frame_text("\xff")), std::nullopt);
}

TEST(ClientFrames, CommandOfEachFrame) {
  struct Case {
    std::string text;
    std::optional<DeckCommand> command;
  };
  // "action" decides the command and must match exactly, case and spaces included. "toggle"
  // ignores "muted", while "mute" needs a boolean "muted" to choose set_muted or set_unmuted. The
  // array form [type, muted, action] is read too.
  const std::vector<Case> cases = {
      {R"({"action":"toggle"})", DeckCommand::toggle},
      {R"({"type":"anything","action":"toggle"})", DeckCommand::toggle},
      {R"({"action":"toggle","muted":true})", DeckCommand::toggle},
      {R"({"action":"mute","muted":true})", DeckCommand::set_muted},
      {R"({"action":"mute","muted":false})", DeckCommand::set_unmuted},
      {R"(["", false, "mute"])", DeckCommand::set_unmuted},
      {R"({"action":"mute"})", std::nullopt},
      {R"({"action":"mute","muted":null})", std::nullopt},
      {R"({"action":"Mute","muted":true})", std::nullopt},
      {R"({"action":"TOGGLE"})", std::nullopt},
      {R"({"action":" toggle"})", std::nullopt},
      {R"({"muted":true})", std::nullopt},
      {R"({"type":"status","muted":true})", std::nullopt},
      {"hello", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client_frame_command(c.text), c.command) << c.text;
  }
}

TEST(ClientFrames, StatusFrame) {
  EXPECT_EQ(status_frame_text(true), R"({"type":"status","muted":true})");
  EXPECT_EQ(status_frame_text(false), R"({"type":"status","muted":false})");
}

TEST(ClientFrames, WebPageOrigins) {
  struct Case {
    std::string origin;
    bool web_page;
  };
  // Only http and https origins count as web pages, in any letter case and with surrounding
  // spaces, plus the literal null origin. Other schemes and the empty origin do not.
  const std::vector<Case> cases = {
      {"https://example.com", true},
      {"http://localhost:3000", true},
      {"http://127.0.0.1:18080", true},
      {"null", true},
      {"NULL", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"  https://example.com ", true},
      {"", false},
      {"file://", false},
      {"chrome-extension://abcdef", false},
      {"tavu-plugin://deck", false},
      {"httpx://example.com", false},
      {"nullish", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_web_page_origin(c.origin), c.web_page) << c.origin;
  }
}

}  // namespace
}  // namespace tavu::stream_deck

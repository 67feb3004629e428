// Error texts, JSON of the records, PNG data URLs and UTF-16 conversion.
#include <gtest/gtest.h>

#include <limits>

#include "audio/audio_controller.h"
#include "audio/audio_errors.h"
#include "audio/png_data_url.h"
#include "audio/utf16.h"
#include "framework/image.h"

namespace tavu::audio {
namespace {

// Trailing whitespace of the message is removed, including CR, LF, tab, vertical tab and form
// feed, while leading and inner whitespace stay. A message that trims to nothing leaves only the
// code, which always prints as 0x and eight upper-case hex digits.
TEST(AudioErrorText, MessageAndEightUpperCaseHexDigits) {
  struct Case {
    std::string message;
    uint32_t code;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"No such entity", 5, "No such entity (0x00000005)"},
      {"Element not found.\r\n", 0x80070490u, "Element not found. (0x80070490)"},
      {"The parameter is incorrect. \t\v\f\r\n", 0x80070057u, "The parameter is incorrect. (0x80070057)"},
      {"", 0x80004003u, "0x80004003"},
      {" \r\n", 0xdeadbeefu, "0xDEADBEEF"},
      {"  leading kept", 0, "  leading kept (0x00000000)"},
      {"inner\nline", 0xFFFFFFFFu, "inner\nline (0xFFFFFFFF)"},
  };
  for (const auto& c : cases) EXPECT_EQ(audio_error_text(c.message, c.code), c.expected) << c.message;
}

// hex_code pads to eight digits, so 0xab becomes 0x000000AB, and the COM text wraps the same form
// in HRESULT().
TEST(AudioErrorText, ComStartup) {
  EXPECT_EQ(com_startup_error_text(0x8007000Eu), "Failed to initialize COM: HRESULT(0x8007000E)");
  EXPECT_EQ(hex_code(0xab), "0x000000AB");
}

TEST(AudioJson, DeviceKeysInRecordOrder) {
  const AudioDevice device{"alsa_input.\"usb\"", "Mic \\ One\n", true, 0.5f, false};
  EXPECT_EQ(to_json(device),
            R"({"id":"alsa_input.\"usb\"","name":"Mic \\ One\n","is_default":true,"volume":0.5,"is_muted":false})");
  EXPECT_EQ(to_json(std::vector<AudioDevice>{}), "[]");
  EXPECT_EQ(to_json(std::vector<AudioDevice>{{"a", "", false, 1.0f, true}, {"b", "\x01", false, 0.1f, false}}),
            R"([{"id":"a","name":"","is_default":false,"volume":1.0,"is_muted":true},)"
            R"({"id":"b","name":"\u0001","is_default":false,"volume":0.1,"is_muted":false}])");
}

// Absent optional strings and non-finite floats, infinity and NaN alike, are written as JSON null
// rather than left out.
TEST(AudioJson, SessionKeysInWireOrderAndNonFiniteAsNull) {
  AudioSession session{"render:player", "player", 0.25f, true, "/usr/bin/player", "data:image/png;base64,AA==", 0.6f};
  EXPECT_EQ(to_json(session),
            R"({"id":"render:player","name":"player","volume":0.25,"is_muted":true,)"
            R"("icon_path":"/usr/bin/player","icon_base64":"data:image/png;base64,AA==","peak":0.6})");
  session = {"render:Unknown", "Unknown",    std::numeric_limits<float>::infinity(), false,
             std::nullopt,     std::nullopt, std::numeric_limits<float>::quiet_NaN()};
  EXPECT_EQ(to_json(session), R"({"id":"render:Unknown","name":"Unknown","volume":null,"is_muted":false,)"
                              R"("icon_path":null,"icon_base64":null,"peak":null})");
}

// Gives the bytes of a string for the encoders that take byte vectors.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Inputs of length 0 to 6 cover each remainder modulo three twice, so both padding forms are
// checked. The last case has every byte above 0x7F.
TEST(Base64, Rfc4648Vectors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(base64_encode(bytes(in)), out) << in;
}

// Each image must come back from the framework's PNG decoder with the same size and identical RGBA
// bytes.
TEST(PngDataUrl, EncodedPixelsDecodeBack) {
  struct Case {
    uint32_t width, height;
  };
  for (const auto& c : std::vector<Case>{{1, 1}, {32, 32}, {7, 3}, {200, 120}}) {  // the last needs two deflate blocks
    std::vector<uint8_t> rgba(std::size_t{c.width} * c.height * 4);
    // The pattern differs from byte to byte, so the round trip checks that every byte lands in its
    // own position.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>(i * 31 + 7);
    const auto png = encode_png_rgba(c.width, c.height, rgba);
    ASSERT_TRUE(png) << c.width << "x" << c.height;
    const auto image = framework::decode_png(*png);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->rgba, rgba);
  }
}

TEST(PngDataUrl, RefusesMismatchedOrEmptyImages) {
  // 15 bytes cannot fill a 2x2 RGBA image, which needs 16, and a 0x0 image is refused even with
  // its matching empty data.
  EXPECT_FALSE(encode_png_rgba(2, 2, std::vector<uint8_t>(15)));
  EXPECT_FALSE(encode_png_rgba(0, 0, {}));
}

// The data URL is the PNG prefix followed by the plain base64 of the bytes.
TEST(PngDataUrl, PrefixAndBase64) { EXPECT_EQ(png_data_url(bytes("foo")), "data:image/png;base64,Zm9v"); }

// Strict conversion fails on any lone surrogate, whether high or low, at the end or between other
// characters, and always gives the same message. The lossy conversion replaces each lone surrogate
// and keeps the characters around it.
TEST(Utf16, StrictLossyAndBack) {
  struct Case {
    std::u16string utf16;
    std::optional<std::string> strict;
    std::string lossy;
  };
  const std::vector<Case> cases = {
      {u"", "", ""},
      {u"{0.0.1.00000000}.{abc}", "{0.0.1.00000000}.{abc}", "{0.0.1.00000000}.{abc}"},
      {u"Mikrofon (Ä) 🎤", "Mikrofon (Ä) 🎤", "Mikrofon (Ä) 🎤"},
      {std::u16string{u'a', char16_t(0xD800), u'b'}, std::nullopt,
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string{char16_t(0xDC00)}, std::nullopt, "\xEF\xBF\xBD"},
      {std::u16string{char16_t(0xD83C)}, std::nullopt, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const auto strict = utf16_to_utf8(c.utf16);
    if (c.strict) {
      ASSERT_TRUE(strict) << c.lossy;
      EXPECT_EQ(*strict, *c.strict);
      // The round trip back to UTF-16 is checked only for inputs that strict conversion accepts,
      // including the pair used for a character outside the basic plane.
      EXPECT_EQ(utf8_to_utf16(*strict), c.utf16);
    } else {
      ASSERT_FALSE(strict) << c.lossy;
      EXPECT_EQ(strict.error(), "invalid utf-16: lone surrogate found");
    }
    EXPECT_EQ(utf16_to_utf8_lossy(c.utf16), c.lossy);
  }
}

// Each invalid UTF-8 byte becomes its own 0xFFFD, so both the overlong two-byte form and the
// truncated three-byte sequence give two replacement characters.
TEST(Utf16, InvalidUtf8BecomesReplacementCharacters) {
  EXPECT_EQ(utf8_to_utf16("a\xFF"
                          "b"),
            (std::u16string{u'a', char16_t(0xFFFD), u'b'}));
  EXPECT_EQ(utf8_to_utf16("\xC0\xAF"), (std::u16string{char16_t(0xFFFD), char16_t(0xFFFD)}));  // overlong
  EXPECT_EQ(utf8_to_utf16("\xE2\x82"), (std::u16string{char16_t(0xFFFD), char16_t(0xFFFD)}));  // cut short
}

}  // namespace
}  // namespace tavu::audio

/*
 * Writes a WebSocketMessage as compact JSON by hand and reads one back through the JSON library's
 * event interface. Reading accepts either an object or an array of exactly three elements in the
 * order type, muted, action. In an object those keys are checked as they come, duplicates are
 * refused, and other keys are skipped together with any nested value. Before parsing, every number
 * outside strings is blanked to a 0 of the same length, so an out-of-range number cannot fail the
 * parse, and errors name the expected kind and the record.
 */
#include "integrations/stream_deck/websocket_message.h"

#include <nlohmann/json.hpp>

#include "support/json_string.h"

namespace tavu::stream_deck {
namespace {

constexpr const char* kRecord = "struct WebSocketMessage";

enum class Kind { null, boolean, number, string, object, array };

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return "a boolean";
    case Kind::number:
      return "a number";
    case Kind::string:
      return "a string";
    case Kind::object:
      return "an object";
    case Kind::array:
      return "an array";
  }
  // Reached only for a value outside the enum.
  return "a value";
}

enum class Field { none, type, muted, action, other };

const char* field_name(Field field) {
  switch (field) {
    case Field::type:
      return "type";
    case Field::muted:
      return "muted";
    case Field::action:
      return "action";
    default:
      return "";
  }
}

// Reads the record from the parser's events: the top value must be an object or an array;
// members of the object are checked as they arrive, values of unknown keys are skipped.
class MessageReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  WebSocketMessage message;
  std::string error;

  bool null() override { return scalar(Kind::null); }
  bool boolean(bool value) override {
    bool_value_ = value;
    return scalar(Kind::boolean);
  }
  bool number_integer(number_integer_t) override { return scalar(Kind::number); }
  bool number_unsigned(number_unsigned_t) override { return scalar(Kind::number); }
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::number); }
  bool string(string_t& value) override {
    string_value_ = &value;
    return scalar(Kind::string);
  }
  bool binary(binary_t&) override { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) override { return start(Kind::object); }
  bool start_array(std::size_t) override { return start(Kind::array); }
  bool end_object() override { return end(); }
  bool end_array() override { return end(); }

  bool key(string_t& name) override {
    // Keys inside a skipped value belong to it and are ignored.
    if (skip_depth_ > 0) return true;
    pending_ = name == "type"     ? Field::type
               : name == "muted"  ? Field::muted
               : name == "action" ? Field::action
                                  : Field::other;
    if (pending_ == Field::other) return true;
    // seen_ is indexed by the Field value, so a second "muted" key fails with duplicate field
    // `muted`.
    bool& seen = seen_[static_cast<int>(pending_)];
    if (seen) return fail(std::string("duplicate field `") + field_name(pending_) + "`");
    seen = true;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& ex) override {
    // Keeps a message that fail() set earlier instead of overwriting it.
    if (error.empty()) error = ex.what();
    return false;
  }

 private:
  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  bool wrong_kind(const char* expected, Kind found) {
    return fail(std::string("invalid type: ") + kind_name(found) + ", expected " + expected);
  }

  bool wrong_length(std::size_t length) {
    return fail("invalid length " + std::to_string(length) + ", expected " + kRecord + " with 3 elements");
  }

  // The field an array element at the current index stands for; none past the third.
  Field next_array_field() {
    static constexpr Field kOrder[] = {Field::type, Field::muted, Field::action};
    // index_ keeps counting past three, so a fourth element reports invalid length 4.
    return index_ < 3 ? kOrder[index_++] : (++index_, Field::none);
  }

  bool scalar(Kind kind) {
    if (skip_depth_ > 0) return true;
    // Here the top value itself is a scalar: "true" gives invalid type: a boolean, expected struct
    // WebSocketMessage.
    if (top_ == Kind::null) return wrong_kind(kRecord, kind);
    Field field = pending_;
    if (top_ == Kind::array) {
      field = next_array_field();
      if (field == Field::none) return wrong_length(index_);
    }
    pending_ = Field::none;
    return assign(field, kind);
  }

  bool assign(Field field, Kind kind) {
    switch (field) {
      case Field::type:
        if (kind != Kind::string) return wrong_kind("a string", kind);
        message.type = std::move(*string_value_);
        return true;
      case Field::muted:
        // null is accepted and leaves muted unset; a number gives invalid type: a number, expected
        // a boolean.
        if (kind == Kind::boolean) message.muted = bool_value_;
        return kind == Kind::boolean || kind == Kind::null || wrong_kind("a boolean", kind);
      case Field::action:
        if (kind == Kind::string) message.action = std::move(*string_value_);
        return kind == Kind::string || kind == Kind::null || wrong_kind("a string", kind);
      default:
        return true;
    }
  }

  bool start(Kind kind) {
    if (skip_depth_ > 0) {
      // The +1 counts the top record, so the limit applies to the whole nesting from the top
      // value.
      if (++skip_depth_ + 1 > kMaxSkippedDepth) return fail("recursion limit exceeded");
      return true;
    }
    if (top_ == Kind::null) {
      top_ = kind;
      return true;
    }
    // A container under an unknown key starts a skip; its scalars and keys are ignored until its
    // matching end.
    if (top_ == Kind::object && pending_ == Field::other) {
      skip_depth_ = 1;
      return true;
    }
    Field field = pending_;
    if (top_ == Kind::array) {
      field = next_array_field();
      if (field == Field::none) return wrong_length(index_);
    }
    return assign(field, kind);  // a container is never a valid field value
  }

  bool end() {
    if (skip_depth_ > 0) {
      // Clears pending_ once the skipped value closes, as scalar() does after a plain value.
      if (--skip_depth_ == 0) pending_ = Field::none;
      return true;
    }
    // ["status",true] ends at index 2 and fails with invalid length 2, expected struct
    // WebSocketMessage with 3 elements.
    if (top_ == Kind::array && index_ != 3) return wrong_length(index_);
    return true;
  }

  Kind top_ = Kind::null;  // null until the top value has begun
  Field pending_ = Field::none;
  bool seen_[5] = {};
  int skip_depth_ = 0;
  std::size_t index_ = 0;
  bool bool_value_ = false;
  string_t* string_value_ = nullptr;
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the JSON number at the start of `text`; 0 when none begins there.
std::size_t json_number_length(std::string_view text) {
  std::size_t at = 0;
  auto digits = [&] {
    std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) ++at;
    return at > start;
  };
  // Follows the JSON grammar: "-12.5e+3," gives 8, while "-", "1." and "1e" give 0.
  if (at < text.size() && text[at] == '-') ++at;
  if (at < text.size() && text[at] == '0') {
    ++at;
  } else if (!digits()) {
    return 0;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    if (!digits()) return 0;
  }
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (!digits()) return 0;
  }
  return at;
}

// The JSON reader refuses a number beyond the double range, while the record only ever asks
// whether a value is a number: every number outside strings becomes a 0 padded with blanks,
// so the text keeps its length and its offsets.
std::string with_plain_numbers(std::string_view text) {
  std::string out(text);
  bool in_string = false;
  for (std::size_t at = 0; at < out.size(); ++at) {
    char c = out[at];
    if (in_string) {
      // A backslash skips the escaped character, so \" does not end the string.
      if (c == '\\')
        ++at;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
      continue;
    }
    if (c != '-' && !is_digit(c)) continue;
    std::size_t length = json_number_length(std::string_view(out).substr(at));
    if (length == 0) continue;  // the reader reports the malformed number
    // For example, {"muted":1e400} becomes {"muted":0    }, and the reader then reports a number
    // where a boolean is expected, not a range error.
    out.replace(at, length, "0" + std::string(length - 1, ' '));
    // Moves to the last replaced character; the loop's ++at then lands just after the number.
    at += length - 1;
  }
  return out;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

void serialize_websocket_message(const WebSocketMessage& message, std::string& out) {
  out += "{\"type\":";
  append_json_string(out, message.type);
  // Absent optionals are left out, so a status message with muted set and no action yields
  // {"type":"status","muted":true}.
  if (message.muted) out += *message.muted ? ",\"muted\":true" : ",\"muted\":false";
  if (message.action) {
    out += ",\"action\":";
    append_json_string(out, *message.action);
  }
  out += '}';
}

Result<WebSocketMessage> deserialize_websocket_message(std::string_view text) {
  // The JSON reader would skip a byte-order mark, which is not part of a JSON value.
  if (text.starts_with(kByteOrderMark)) return make_error("a byte-order mark is not JSON");
  std::string plain = with_plain_numbers(text);
  MessageReader reader;
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(plain.begin(), plain.end(), &reader);
  } catch (const nlohmann::json::exception& ex) {
    // An exception's text becomes the error, as a parse_error callback's would.
    reader.error = ex.what();
  }
  // Without any message, the error reads "invalid struct WebSocketMessage".
  if (!ok) return make_error(reader.error.empty() ? std::string("invalid ") + kRecord : reader.error);
  return std::move(reader.message);
}

}  // namespace tavu::stream_deck

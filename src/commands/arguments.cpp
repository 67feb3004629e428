/*
 * Reads typed command arguments from a call's JSON body. CallArguments::find parses the body once,
 * on the first lookup, through a SAX collector. The collector keeps only the members of a
 * top-level object and reduces nested objects and arrays to bare "map" and "sequence" kinds. Each
 * read specialization hands find's result and a converter to read_member. read_member turns an
 * absent key into a missing-key error (or none for the optional string) and prefixes every failure
 * with the key and command. Converters check the member's kind and range and word their errors
 * through describe.
 */
#include "commands/arguments.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "support/json_number.h"

namespace tavu::commands {
namespace {

using Members = std::map<std::string, JsonMember, std::less<>>;
using Kind = JsonMember::Kind;

JsonMember of_kind(Kind kind) {
  JsonMember member;
  member.kind = kind;
  return member;
}

// Collects the members of a top-level object; nested values count only as "sequence" or "map".
// Floating numbers keep the text they were written with, so a 32-bit float is read from the
// decimal itself rather than through a 64-bit rounding.
class MemberCollector : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit MemberCollector(Members& members) : members_(members) {}

  bool null() override { return add(of_kind(Kind::null)); }
  bool boolean(bool value) override {
    JsonMember m = of_kind(Kind::boolean);
    m.boolean = value;
    return add(std::move(m));
  }
  bool number_integer(number_integer_t value) override {
    JsonMember m = of_kind(Kind::integer);
    m.integer = value;
    return add(std::move(m));
  }
  bool number_unsigned(number_unsigned_t value) override {
    JsonMember m = of_kind(Kind::unsigned_integer);
    m.unsigned_integer = value;
    return add(std::move(m));
  }
  bool number_float(number_float_t value, const string_t& text) override {
    JsonMember m = of_kind(Kind::floating);
    m.floating = value;
    m.text = text;
    return add(std::move(m));
  }
  bool string(string_t& value) override {
    JsonMember m = of_kind(Kind::string);
    m.text = std::move(value);
    return add(std::move(m));
  }
  bool binary(binary_t&) override { return add(of_kind(Kind::sequence)); }
  // The outermost object only marks the input as an object. An object nested inside it is recorded
  // as a map under the current key. Depth rises either way, so members at depth 2 or more are
  // never stored.
  bool start_object(std::size_t) override {
    if (depth_ == 0)
      top_is_object_ = true;
    else
      add(of_kind(Kind::map));
    ++depth_;
    return true;
  }
  // Keys inside nested values are ignored, so they never overwrite key_, which still names the
  // top-level member being filled.
  bool key(string_t& key) override {
    if (depth_ == 1) key_ = std::move(key);
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  // A top-level array is also passed to add, but nothing is stored, because top_is_object_ stays
  // false and so do all of its elements.
  bool start_array(std::size_t) override {
    add(of_kind(Kind::sequence));
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Returning false makes sax_parse stop and report failure.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool add(JsonMember member) {
    // Only values directly inside a top-level object are stored. A repeated key keeps the last
    // value, e.g. {"a":1,"a":2} reads a as 2.
    if (depth_ == 1 && top_is_object_) members_.insert_or_assign(key_, std::move(member));
    return true;
  }

  Members& members_;
  int depth_ = 0;
  bool top_is_object_ = false;
  std::string key_;
};

Members parse_members(const std::string& json) {
  Members members;
  MemberCollector collector(members);
  // On malformed JSON the members collected so far are dropped, so a broken body has no members
  // and every key reads as missing.
  if (!nlohmann::json::sax_parse(json, &collector)) members.clear();
  return members;
}

std::string quoted(const std::string& text) {
  // Serializing as a JSON string adds the quotes and escapes. error_handler_t::replace substitutes
  // invalid UTF-8 instead of throwing.
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Error invalid_type(const JsonMember& given, const char* wanted) {
  return make_error("invalid type: " + describe(given) + ", expected " + wanted);
}

Error invalid_value(const JsonMember& given, const char* wanted) {
  return make_error("invalid value: " + describe(given) + ", expected " + wanted);
}

// Both integer kinds count, because the parser reports whole numbers as unsigned or signed
// depending on their sign.
bool is_integer(const JsonMember& m) { return m.kind == Kind::integer || m.kind == Kind::unsigned_integer; }

Result<std::string> read_text(const JsonMember& m, const char* wanted) {
  if (m.kind != Kind::string) return invalid_type(m, wanted);
  return m.text;
}

// The nearest 32-bit float; none when the number lies beyond the 32-bit range.
std::optional<float> nearest_f32(const JsonMember& m) {
  float value = 0.0f;
  if (m.kind == Kind::integer)
    value = static_cast<float>(m.integer);
  else if (m.kind == Kind::unsigned_integer)
    value = static_cast<float>(m.unsigned_integer);
  else {
    // Parsing the written text straight to float rounds once, where going through the double could
    // round twice and land one step off.
    auto [end, ec] = std::from_chars(m.text.data(), m.text.data() + m.text.size(), value);
    // Too small for a float rounds toward zero; too large has no 32-bit value.
    if (ec != std::errc()) value = static_cast<float>(m.floating);
  }
  // A non-finite result means the number did not fit in a float, so none is returned and the float
  // reader reports an invalid value.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string describe(const JsonMember& m) {
  switch (m.kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return std::string("boolean `") + (m.boolean ? "true" : "false") + "`";
    case Kind::integer:
      return "integer `" + std::to_string(m.integer) + "`";
    case Kind::unsigned_integer:
      return "integer `" + std::to_string(m.unsigned_integer) + "`";
    case Kind::floating:
      return "floating point `" + format_f64(m.floating) + "`";
    case Kind::string:
      return "string " + quoted(m.text);
    case Kind::sequence:
      return "sequence";
    case Kind::map:
      return "map";
  }
  // Reached only for a kind outside the enumerators; such a member is described as null.
  return "null";
}

// A bytes body holds no keyed values, so every lookup on it fails before any parsing.
Result<const JsonMember*> CallArguments::find(std::string_view key) {
  if (body_.kind == framework::InvokeBody::Kind::raw) {
    return make_error("command " + std::string(command_) + " expected a value for key " + std::string(key) +
                      " but the IPC call used a bytes payload");
  }
  // The parsed map is kept in members_, so later reads in the same call reuse it. The returned
  // pointer stays valid while this object lives.
  if (!members_) members_ = parse_members(body_.data);
  auto it = members_->find(key);
  // An absent key is a null pointer, not an error, so read_member can decide whether it is
  // allowed.
  return it == members_->end() ? nullptr : &it->second;
}

namespace {

// Runs the lookup and the conversion of one argument. An absent key is missing, unless the type
// is optional: then it yields T{} (none).
template <class T, class Convert>
Result<T> read_member(Result<const JsonMember*> found, std::string_view command, std::string_view key, Convert convert,
                      bool is_optional = false) {
  // A failure reads e.g. "invalid args `volume` for command `set_volume`: invalid type: string
  // \"x\", expected f32".
  auto wrap = [&](const std::string& reason) {
    return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + reason);
  };
  if (!found) return wrap(found.error());
  if (!*found) {
    // For the optional string, T{} is an empty optional.
    if (is_optional) return T{};
    return wrap("command " + std::string(command) + " missing required key " + std::string(key));
  }
  // The converter sees only present members. The optional-string converter also maps an explicit
  // null to none, so absent and null read alike.
  Result<T> value = convert(**found);
  if (!value) return wrap(value.error());
  return value;
}

}  // namespace

template <>
Result<std::string> CallArguments::read<std::string>(std::string_view key) {
  return read_member<std::string>(find(key), command_, key,
                                  [](const JsonMember& m) { return read_text(m, "a string"); });
}

template <>
Result<BorrowedText> CallArguments::read<BorrowedText>(std::string_view key) {
  // Same as the string read, except that type errors say "a borrowed string".
  return read_member<BorrowedText>(find(key), command_, key, [](const JsonMember& m) -> Result<BorrowedText> {
    auto text = read_text(m, "a borrowed string");
    if (!text) return make_error(text.error());
    return BorrowedText{std::move(*text)};
  });
}

template <>
Result<std::optional<std::string>> CallArguments::read<std::optional<std::string>>(std::string_view key) {
  using Optional = std::optional<std::string>;
  return read_member<Optional>(
      find(key), command_, key,
      [](const JsonMember& m) -> Result<Optional> {
        if (m.kind == Kind::null) return Optional{};
        auto text = read_text(m, "a string");
        if (!text) return make_error(text.error());
        return Optional{std::move(*text)};
      },
      true);
}

template <>
Result<bool> CallArguments::read<bool>(std::string_view key) {
  return read_member<bool>(find(key), command_, key, [](const JsonMember& m) -> Result<bool> {
    if (m.kind != Kind::boolean) return invalid_type(m, "a boolean");
    return m.boolean;
  });
}

template <>
Result<int32_t> CallArguments::read<int32_t>(std::string_view key) {
  return read_member<int32_t>(find(key), command_, key, [](const JsonMember& m) -> Result<int32_t> {
    if (!is_integer(m)) return invalid_type(m, "i32");
    constexpr auto lowest = std::numeric_limits<int32_t>::min();
    constexpr auto highest = std::numeric_limits<int32_t>::max();
    if (m.kind == Kind::unsigned_integer) {
      // Unsigned values are compared as uint64. E.g. 3000000000 exceeds 2147483647 and is rejected
      // as an invalid value, not an invalid type.
      if (m.unsigned_integer > static_cast<uint64_t>(highest)) return invalid_value(m, "i32");
      return static_cast<int32_t>(m.unsigned_integer);
    }
    if (m.integer < lowest || m.integer > highest) return invalid_value(m, "i32");
    return static_cast<int32_t>(m.integer);
  });
}

template <>
Result<uint64_t> CallArguments::read<uint64_t>(std::string_view key) {
  return read_member<uint64_t>(find(key), command_, key, [](const JsonMember& m) -> Result<uint64_t> {
    if (!is_integer(m)) return invalid_type(m, "u64");
    if (m.kind == Kind::integer) {
      // A negative value is a value error, e.g. -1 gives "invalid value: integer `-1`, expected
      // u64".
      if (m.integer < 0) return invalid_value(m, "u64");
      return static_cast<uint64_t>(m.integer);
    }
    return m.unsigned_integer;
  });
}

template <>
Result<float> CallArguments::read<float>(std::string_view key) {
  return read_member<float>(find(key), command_, key, [](const JsonMember& m) -> Result<float> {
    // Whole numbers are accepted too, e.g. 1 reads as 1.0f.
    if (!is_integer(m) && m.kind != Kind::floating) return invalid_type(m, "f32");
    // Beyond the 32-bit range a float would be infinite, which no setting can hold.
    auto value = nearest_f32(m);
    if (!value) return invalid_value(m, "f32");
    return *value;
  });
}

template <>
Result<double> CallArguments::read<double>(std::string_view key) {
  return read_member<double>(find(key), command_, key, [](const JsonMember& m) -> Result<double> {
    switch (m.kind) {
      case Kind::integer:
        // Integers beyond 2^53 lose precision in this conversion.
        return static_cast<double>(m.integer);
      case Kind::unsigned_integer:
        return static_cast<double>(m.unsigned_integer);
      case Kind::floating:
        return m.floating;  // the JSON reader refuses numbers beyond the 64-bit range
      default:
        return invalid_type(m, "f64");
    }
  });
}

}  // namespace tavu::commands

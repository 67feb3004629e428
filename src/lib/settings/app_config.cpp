/*
 * Converts AppConfig to and from JSON text. One table of field names and member pointers, built
 * from the field macro list, drives both directions. The writer visits every field in table order,
 * with the field's default at hand. The reader is a recursive-descent parser over a string view
 * and a forward-moving offset. It accepts an object form (keys in any order, unknown keys skipped,
 * known duplicates rejected, missing fields left at their defaults) or a positional array form of
 * 10 to 22 elements. Failures throw ParseError, which becomes an error Result at the public entry
 * point.
 */
#include "lib/settings/app_config.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <system_error>
#include <variant>

#include "support/json_number.h"
#include "support/json_string.h"
#include "support/utf8.h"

namespace tavu {
namespace {

// A pointer to one field of the record, of whichever type it has.
using FieldMember = std::variant<std::optional<std::string> AppConfig::*, std::string AppConfig::*, bool AppConfig::*,
                                 std::optional<double> AppConfig::*, double AppConfig::*, float AppConfig::*,
                                 uint64_t AppConfig::*, DeviceAliases AppConfig::*>;

// The key is the field name made into text by the macro, so renaming a field changes its key in
// the file.
struct FieldEntry {
  std::string_view key;
  FieldMember member;
};

// The record's fields in declaration order, which is the order of the file and of the array form.
constexpr auto kFields = std::to_array<FieldEntry>({
#define TAVU_FIELD_ENTRY(type, name, default_value) {#name, &AppConfig::name},
    TAVU_APP_CONFIG_FIELDS(TAVU_FIELD_ENTRY)
#undef TAVU_FIELD_ENTRY
});
constexpr std::size_t kFieldCount = kFields.size();
// The error texts "22" and "10" below are written out by hand, so changing the field count means
// updating them too.
static_assert(kFieldCount == 22);
// The array form must reach the last optional field (overlay_corner).
constexpr std::size_t kMinArrayLength = 10;
// The document counts as depth 1 and field values start at 2. Anything reached at a depth above
// 127 fails.
constexpr int kMaxDepth = 127;

// The index of the field whose key is exactly `key`.
std::optional<std::size_t> app_config_field_from_key(std::string_view key) {
  // A linear search over 22 entries with an exact, case-sensitive byte comparison.
  for (std::size_t i = 0; i < kFieldCount; ++i)
    if (kFields[i].key == key) return i;
  return std::nullopt;
}

// ---- Writing ----

template <class F>
F finite_or(F value, F fallback) {
  // NaN and both infinities are replaced by the fallback. Finite values pass through unchanged.
  return std::isfinite(value) ? value : fallback;
}

// Writes the fields one per line, two spaces in, in the order they are given. `fallback` is the
// field's default, written in place of a non-finite float.
class ConfigWriter {
 public:
  // An empty optional is written as the literal null.
  void field(std::string_view key, const std::optional<std::string>& value, const std::optional<std::string>&) {
    raw(key, value ? quoted(*value) : "null");
  }
  void field(std::string_view key, const std::string& value, const std::string&) { raw(key, quoted(value)); }
  void field(std::string_view key, bool value, bool) { raw(key, value ? "true" : "false"); }
  // A non-finite optional double is written as null, while required doubles and floats take their
  // default instead.
  void field(std::string_view key, const std::optional<double>& value, const std::optional<double>&) {
    raw(key, value && std::isfinite(*value) ? format_f64(*value) : "null");
  }
  void field(std::string_view key, double value, double fallback) { raw(key, format_f64(finite_or(value, fallback))); }
  void field(std::string_view key, float value, float fallback) { raw(key, format_f32(finite_or(value, fallback))); }
  void field(std::string_view key, uint64_t value, uint64_t) { raw(key, std::to_string(value)); }
  // An empty map stays on the key's line as {}. Otherwise each pair gets its own line, four spaces
  // in, and the closing brace sits two spaces in, e.g. "{\n    \"a\": \"b\"\n  }". The size test
  // separates the first entry, while value is still "{", from the later ones.
  void field(std::string_view key, const DeviceAliases& aliases, const DeviceAliases&) {
    if (aliases.empty()) return raw(key, "{}");
    std::string value = "{";
    for (const auto& [id, name] : aliases) {
      value += value.size() > 1 ? ",\n    " : "\n    ";
      append_json_string(value, id);
      value += ": ";
      append_json_string(value, name);
    }
    raw(key, value + "\n  }");
  }
  // The table is never empty, so the text always has at least one field before the closing line.
  std::string finish() { return out_ + "\n}"; }

 private:
  void raw(std::string_view key, std::string_view value) {
    // The same test as for aliases: out_ is only "{" before the first field, which gets no leading
    // comma.
    out_ += out_.size() > 1 ? ",\n  " : "\n  ";
    append_json_string(out_, key);
    out_ += ": ";
    out_ += value;
  }

  static std::string quoted(std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
  }

  std::string out_ = "{";
};

// ---- Reading ----

struct ParseError {
  std::string message;
};

// Whether the magnitude of a nonzero JSON number is below 1: the decimal place of its first
// significant digit, moved by the exponent, is below the units place.
bool is_below_one(std::string_view number) {
  const std::size_t e = std::min(number.find_first_of("eE"), number.size());
  const std::string_view mantissa = number.substr(0, e);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  // Digits that are all zeros count as below one.
  if (first == std::string_view::npos) return true;
  const auto place = static_cast<long long>(point) - static_cast<long long>(first) - (first < point ? 1 : 0);
  if (e == number.size()) return place < 0;
  std::string_view digits = number.substr(e + 1);
  const bool negative = digits.front() == '-';
  if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
  unsigned long long exponent = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
  if (ec != std::errc()) return negative;  // an exponent beyond 64 bits outweighs any place
  const auto magnitude = static_cast<unsigned long long>(place < 0 ? -place : place);
  // place + exponent < 0, or place - exponent < 0, without overflow
  if (negative) return place < 0 || exponent > magnitude;
  return place < 0 && exponent < magnitude;
}

// A single forward pass. Every failure throws, so a half-filled config is never returned.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Fields absent from the text keep AppConfig's default values.
  AppConfig read_document() {
    AppConfig config;
    skip_whitespace();
    if (peek() == '{')
      read_object_form(config);
    else if (peek() == '[')
      read_array_form(config);
    else
      fail("expected an object or an array");
    skip_whitespace();
    if (pos_ != text_.size()) fail("trailing characters");
    return config;
  }

 private:
  // The offset is where the problem was detected, not where the bad value began.
  [[noreturn]] void fail(const std::string& what) { throw ParseError{what + " at offset " + std::to_string(pos_)}; }

  // At the end, peek gives '\0', so tests for real characters fail there. expect also checks
  // at_end, so a '\0' can never match the end of the text.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_end() const { return pos_ >= text_.size(); }

  void skip_whitespace() {
    while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
  }

  void expect(char c) {
    if (peek() != c || at_end()) fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  // Only a prefix is matched. "trueish" consumes "true" and then fails at the next character, as
  // trailing text or as a missing ',' or '}'.
  bool consume_literal(std::string_view literal) {
    if (text_.substr(pos_, literal.size()) != literal) return false;
    pos_ += literal.size();
    return true;
  }

  void enter(int depth) {
    if (depth > kMaxDepth) fail("nesting too deep");
  }

  // seen is indexed by field number and only guards known keys; repeated unknown keys are skipped
  // each time. After a comma a key string is required, so a trailing comma fails with "expected
  // '\"'".
  void read_object_form(AppConfig& config) {
    enter(1);
    expect('{');
    std::array<bool, kFieldCount> seen{};
    skip_whitespace();
    if (peek() == '}') {
      ++pos_;
      return;
    }
    while (true) {
      skip_whitespace();
      std::string key = read_string();
      skip_whitespace();
      expect(':');
      skip_whitespace();
      if (auto index = app_config_field_from_key(key)) {
        if (seen[*index]) fail("duplicate field `" + key + "`");
        seen[*index] = true;
        read_field(*index, config, 2);
      } else {
        skip_value(2);
      }
      skip_whitespace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect('}');
      return;
    }
  }

  // Elements fill fields by position. A 23rd element fails before it is read, and an empty or
  // short array fails only after the closing bracket.
  void read_array_form(AppConfig& config) {
    enter(1);
    expect('[');
    std::size_t count = 0;
    skip_whitespace();
    if (peek() == ']') {
      ++pos_;
    } else {
      while (true) {
        skip_whitespace();
        if (count == kFieldCount) fail("array longer than 22 elements");
        read_field(count, config, 2);
        ++count;
        skip_whitespace();
        if (peek() == ',') {
          ++pos_;
          continue;
        }
        expect(']');
        break;
      }
    }
    if (count < kMinArrayLength) fail("array shorter than 10 elements");
  }

  void read_field(std::size_t index, AppConfig& config, int depth) {
    // visit sends each member pointer's type to the matching read_value overload. Only the alias
    // map uses the depth.
    std::visit([&](auto member) { read_value(config.*member, depth); }, kFields[index].member);
  }

  // The value of one field, by the field's type.
  void read_value(std::optional<std::string>& value, int) { value = read_optional_string(); }
  void read_value(std::string& value, int) { value = read_string(); }
  void read_value(bool& value, int) { value = read_bool(); }
  void read_value(std::optional<double>& value, int) { value = read_optional_f64(); }
  void read_value(double& value, int) { value = read_f64(); }
  void read_value(float& value, int) { value = read_f32(); }
  void read_value(uint64_t& value, int) { value = read_u64(); }
  void read_value(DeviceAliases& value, int depth) { value = read_aliases(depth); }

  // When neither literal matches, fail throws and never returns.
  bool read_bool() {
    if (consume_literal("true")) return true;
    if (consume_literal("false")) return false;
    fail("expected a boolean");
  }

  std::optional<std::string> read_optional_string() {
    if (consume_literal("null")) return std::nullopt;
    return read_string();
  }

  std::optional<double> read_optional_f64() {
    if (consume_literal("null")) return std::nullopt;
    return read_f64();
  }

  struct Number {
    std::string_view text;
    bool integer;  // no fraction and no exponent
  };

  // Keeps the JSON number grammar: no leading '+', and a leading 0 ends the integer part, so "01"
  // scans as "0" and then fails on the '1'. A point or an exponent needs at least one digit after
  // it.
  Number scan_number() {
    const std::size_t start = pos_;
    bool integer = true;
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (peek() >= '1' && peek() <= '9') {
      scan_digits();
    } else {
      fail("expected a number");
    }
    if (peek() == '.') {
      integer = false;
      ++pos_;
      if (!scan_digits()) fail("expected digits after the decimal point");
    }
    if (peek() == 'e' || peek() == 'E') {
      integer = false;
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!scan_digits()) fail("expected exponent digits");
    }
    return {text_.substr(start, pos_ - start), integer};
  }

  bool scan_digits() {
    std::size_t start = pos_;
    while (!at_end() && peek() >= '0' && peek() <= '9') ++pos_;
    return pos_ > start;
  }

  // The nearest value of type F; none when the magnitude lies beyond its range. A number too
  // small for F reads as zero with its sign, as from_chars reports it out of range.
  template <class F>
  std::optional<F> to_float(std::string_view text) {
    F value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec == std::errc::result_out_of_range && is_below_one(text)) return text.front() == '-' ? -F(0) : F(0);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }

  double read_f64() {
    Number n = scan_number();
    auto value = to_float<double>(n.text);
    if (!value) fail("number out of range");
    return *value;
  }

  // Non-integers are read as double and then narrowed. An integer beyond float's range but within
  // double's, such as a 40-digit one, becomes an infinity with its sign. One beyond double's
  // range, such as a 400-digit one, fails.
  float read_f32() {
    Number n = scan_number();
    if (!n.integer) {
      auto wide = to_float<double>(n.text);
      if (!wide) fail("number out of range");
      return static_cast<float>(*wide);
    }
    if (auto narrow = to_float<float>(n.text)) return *narrow;
    if (!to_float<double>(n.text)) fail("number out of range");
    return n.text.front() == '-' ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
  }

  // Any fraction or exponent fails, even "1.0" or "1e3", and so does any minus sign, even "-0".
  // Values above 2^64-1 fail as out of range.
  uint64_t read_u64() {
    Number n = scan_number();
    if (!n.integer) fail("expected an integer");
    if (n.text.front() == '-') fail("expected a non-negative integer");
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(n.text.data(), n.text.data() + n.text.size(), value);
    if (ec != std::errc() || end != n.text.data() + n.text.size()) fail("integer out of range");
    return value;
  }

  // Names must be strings. A repeated id is assigned again, so its last name stays.
  DeviceAliases read_aliases(int depth) {
    enter(depth);
    expect('{');
    DeviceAliases aliases;
    skip_whitespace();
    if (peek() == '}') {
      ++pos_;
      return aliases;
    }
    while (true) {
      skip_whitespace();
      std::string id = read_string();
      skip_whitespace();
      expect(':');
      skip_whitespace();
      aliases[std::move(id)] = read_string();
      skip_whitespace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect('}');
      return aliases;
    }
  }

  // Skipped values must still be well formed. Anything that is not a string, container or literal
  // goes to scan_number, which fails on any other character.
  void skip_value(int depth) {
    enter(depth);
    char c = peek();
    if (c == '"') {
      read_string();
    } else if (c == '{' || c == '[') {
      skip_container(depth);
    } else if (consume_literal("true") || consume_literal("false") || consume_literal("null")) {
    } else {
      scan_number();
    }
  }

  // Each nested level adds one to the depth, so the limit also bounds recursion through
  // skip_value.
  void skip_container(int depth) {
    const char close = peek() == '{' ? '}' : ']';
    const bool object = close == '}';
    ++pos_;
    skip_whitespace();
    if (peek() == close) {
      ++pos_;
      return;
    }
    while (true) {
      skip_whitespace();
      if (object) {
        read_string();
        skip_whitespace();
        expect(':');
        skip_whitespace();
      }
      skip_value(depth + 1);
      skip_whitespace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      expect(close);
      return;
    }
  }

  std::string read_string() {
    expect('"');
    std::string out;
    while (true) {
      if (at_end()) fail("unterminated string");
      auto c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return out;
      if (c < 0x20) fail("control character in string");
      if (c != '\\') {
        out += static_cast<char>(c);
        continue;
      }
      if (at_end()) fail("unterminated escape");
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          append_utf8(out, read_unicode_escape());
          break;
        default:
          fail("invalid escape");
      }
    }
  }

  // Upper- and lower-case hex digits are both accepted. Fewer than four characters left fails
  // before any is read.
  uint32_t read_hex4() {
    if (pos_ + 4 > text_.size()) fail("short unicode escape");
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      value <<= 4;
      if (h >= '0' && h <= '9')
        value |= static_cast<uint32_t>(h - '0');
      else if (h >= 'a' && h <= 'f')
        value |= static_cast<uint32_t>(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F')
        value |= static_cast<uint32_t>(h - 'A' + 10);
      else
        fail("invalid unicode escape");
    }
    return value;
  }

  uint32_t read_unicode_escape() {
    uint32_t unit = read_hex4();
    if (unit >= 0xDC00 && unit <= 0xDFFF) fail("unpaired surrogate");
    if (unit < 0xD800 || unit > 0xDBFF) return unit;
    if (text_.substr(pos_, 2) != "\\u") fail("unpaired surrogate");
    pos_ += 2;
    uint32_t low = read_hex4();
    if (low < 0xDC00 || low > 0xDFFF) fail("unpaired surrogate");
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// defaults is built once from AppConfig's default initialisers. It supplies the replacement for
// any non-finite float.
std::string serialize_app_config(const AppConfig& config) {
  static const AppConfig defaults;
  ConfigWriter writer;
  for (const auto& [key, member] : kFields)
    std::visit([&](auto m) { writer.field(key, config.*m, defaults.*m); }, member);
  return writer.finish();
}

// Only ParseError is turned into an error Result; any other exception propagates to the caller.
Result<AppConfig> deserialize_app_config(std::string_view text) {
  try {
    return Reader(text).read_document();
  } catch (const ParseError& e) {
    return make_error(e.message);
  }
}

}  // namespace tavu

#pragma once
// Reading a command's page arguments from the call: by key, typed, with the argument error texts
// the pages receive.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "framework/app_handle.h"
#include "support/result.h"

namespace tavu::commands {

// The text of greet's "name": read like text, but named differently in errors.
struct BorrowedText {
  std::string value;
};

// One member of the arguments object, as the page wrote it.
struct JsonMember {
  enum class Kind { null, boolean, integer, unsigned_integer, floating, string, sequence, map };
  Kind kind = Kind::null;
  bool boolean = false;
  int64_t integer = 0;
  uint64_t unsigned_integer = 0;
  double floating = 0.0;
  std::string text;  // the string, or a floating number's text as written
};

// The arguments of one call. The JSON is parsed at the first read; arguments that are not an
// object (or not JSON) have no members.
class CallArguments {
 public:
  CallArguments(const framework::InvokeBody& body, std::string_view command) : body_(body), command_(command) {}

  template <class T>
  Result<T> read(std::string_view key);

 private:
  // The member under `key`, none when absent; an error for a bytes payload.
  Result<const JsonMember*> find(std::string_view key);

  const framework::InvokeBody& body_;
  std::string_view command_;
  std::optional<std::map<std::string, JsonMember, std::less<>>> members_;
};

template <>
Result<std::string> CallArguments::read<std::string>(std::string_view key);
template <>
Result<BorrowedText> CallArguments::read<BorrowedText>(std::string_view key);
template <>
Result<std::optional<std::string>> CallArguments::read<std::optional<std::string>>(std::string_view key);
template <>
Result<bool> CallArguments::read<bool>(std::string_view key);
template <>
Result<int32_t> CallArguments::read<int32_t>(std::string_view key);
template <>
Result<uint64_t> CallArguments::read<uint64_t>(std::string_view key);
template <>
Result<float> CallArguments::read<float>(std::string_view key);
template <>
Result<double> CallArguments::read<double>(std::string_view key);

// How an argument error names the given value: "null", "integer `-1`", "string \"a\"", ...
std::string describe(const JsonMember& member);

}  // namespace tavu::commands

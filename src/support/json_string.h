#pragma once
// The one JSON string writer: quotation mark and backslash escaped, \b \f \n \r \t, other control
// characters as \u00xx (lower-case hex); everything else, "/" and non-ASCII included, as is.

#include <string>
#include <string_view>

namespace tavu {

void append_json_string(std::string& out, std::string_view text);

}  // namespace tavu

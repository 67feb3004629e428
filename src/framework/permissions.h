#pragma once
// Which service operations ("plugin:SERVICE|OPERATION") the pages of each window may call.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tavu::framework {

enum class PageOrigin { local, remote };

struct Grant {
  PageOrigin origin = PageOrigin::local;
  std::vector<std::string> windows;   // exact window labels
  std::vector<std::string> webviews;  // web-view label patterns (unused: always empty)
};

// Allow and deny lists of one service, each entry a JSON object such as {"url": "https://*"}.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct PermissionSet {
  std::map<std::string, std::vector<Grant>> granted;  // operation key -> grants
  std::vector<std::string> denied;
  std::map<std::string, Scope> service_scopes;  // service name -> its scope
};

inline constexpr std::string_view kServicePrefix = "plugin:";

// The operation key of a service call: "plugin:" + service + "|" + operation.
std::string operation_key(std::string_view service, std::string_view operation);

// True when the pages of `window_label` (of the given origin) may call the operation `key`.
bool is_allowed(const PermissionSet& permissions, const std::string& key, const std::string& window_label,
                PageOrigin origin);

// The rejection text of a refused call.
std::string acl_refusal(const std::string& key);

// True when `value` matches a glob pattern in which '*' stands for any run of characters.
bool glob_matches(std::string_view pattern, std::string_view value);

// True when the URL matches an allow entry {"url": pattern} of the scope and no deny entry.
bool url_matches_scope(const Scope& scope, const std::string& url);

// The same for the scope of `service` in the permission set; false when it has none.
bool url_in_scope(const PermissionSet& permissions, const std::string& service, const std::string& url);

// The opener's URL scope, the one list of the addresses it may open: "mailto:*", "tel:*",
// "http://*" and "https://*" (a '*' also matches nothing, so a bare "https://" is in scope).
const Scope& opener_url_scope();

}  // namespace tavu::framework

/*
 * Decides which service operations a window's pages may call and whether a URL lies in a service's
 * scope. Keys built by operation_key look up grants in a PermissionSet. URL checks run each scope
 * entry's "url" pattern through glob_matches.
 */
#include "framework/permissions.h"

#include <algorithm>

namespace tavu::framework {
namespace {

// Entries without a string "url" member are skipped, so they never match.
bool any_url_matches(const std::vector<nlohmann::json>& entries, const std::string& url) {
  return std::any_of(entries.begin(), entries.end(), [&](const nlohmann::json& entry) {
    auto it = entry.find("url");
    return it != entry.end() && it->is_string() && glob_matches(it->get_ref<const std::string&>(), url);
  });
}

}  // namespace

// Example: ("dialog", "open") gives "plugin:dialog|open".
std::string operation_key(std::string_view service, std::string_view operation) {
  std::string key(kServicePrefix);
  key += service;
  key += '|';
  key += operation;
  return key;
}

bool is_allowed(const PermissionSet& permissions, const std::string& key, const std::string& window_label,
                PageOrigin origin) {
  // A denial wins over any grant of the same key.
  if (std::find(permissions.denied.begin(), permissions.denied.end(), key) != permissions.denied.end()) return false;
  auto it = permissions.granted.find(key);
  if (it == permissions.granted.end()) return false;
  return std::any_of(it->second.begin(), it->second.end(), [&](const Grant& grant) {
    // Only a local grant serving a local page counts, so calls from remote pages are refused here
    // whatever their grants.
    if (grant.origin != PageOrigin::local || origin != PageOrigin::local) return false;
    return std::find(grant.windows.begin(), grant.windows.end(), window_label) != grant.windows.end();
  });
}

std::string acl_refusal(const std::string& key) { return "Command " + key + " not allowed by ACL"; }

bool glob_matches(std::string_view pattern, std::string_view value) {
  // Iterative matcher with one backtrack point per '*'.
  size_t p = 0, v = 0, star = std::string_view::npos, resume = 0;
  // When a character fails after a '*', the '*' takes one more character of the value and matching
  // resumes behind it. For example, "a*c" against "abcc" first tries to end at the first 'c', then
  // resumes and matches at the last.
  while (v < value.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = v;
    } else if (p < pattern.size() && pattern[p] == value[v]) {
      ++p;
      ++v;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      v = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool url_matches_scope(const Scope& scope, const std::string& url) {
  // An empty allow list admits nothing, and a deny match wins over any allow match.
  return any_url_matches(scope.allow, url) && !any_url_matches(scope.deny, url);
}

bool url_in_scope(const PermissionSet& permissions, const std::string& service, const std::string& url) {
  auto it = permissions.service_scopes.find(service);
  return it != permissions.service_scopes.end() && url_matches_scope(it->second, url);
}

const Scope& opener_url_scope() {
  // Built once, on first use; later calls return the same object.
  static const Scope scope = [] {
    Scope s;
    for (const char* pattern : {"mailto:*", "tel:*", "http://*", "https://*"}) s.allow.push_back({{"url", pattern}});
    return s;
  }();
  return scope;
}

}  // namespace tavu::framework

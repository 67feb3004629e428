/*
 * Tests the opener's address scope and the opener service that applies it. check_url_scope and the
 * window permissions' url_in_scope must give the same answer on each address; the service checks
 * scope before calling the launch function it was built with, so a refused address never reaches
 * it. The service also checks its arguments and, for reveal_item_in_dir, the path it is given.
 */
#include <gtest/gtest.h>

#include "app_context.h"
#include "framework/permissions.h"
#include "framework/services/opener.h"
#include "support/service_test_util.h"

namespace tavu::framework {
namespace {

TEST(OpenerScope, AllowsMailTelephoneAndWebAddressesOnly) {
  struct Case {
    std::string url;
    bool allowed;
  };
  for (const auto& c :
       {Case{"mailto:someone@example.com", true}, Case{"tel:+358401234567", true}, Case{"http://example.com/", true},
        Case{"https://example.com/a?b=c", true}, Case{"file:///etc/passwd", false}, Case{"/etc/passwd", false},
        Case{"javascript:alert(1)", false}, Case{"ftp://example.com", false}, Case{"HTTPS://example.com", false},
        Case{"https:", false}, Case{"https://", true}, Case{"smb://host/share", false},
        Case{"https://example.com/\nfile:///x", false}, Case{"", false}}) {
    EXPECT_EQ(check_url_scope(c.url).ok(), c.allowed) << c.url;
  }
}

// The opener service and the window permissions judge addresses by one scope; these are the
// addresses on which they once disagreed (a bare scheme was refused by the service alone).
TEST(OpenerScope, TheServiceAndTheWindowPermissionsAgreeOnBareSchemes) {
  // Taken from config::window_permissions, so a change on either side that splits the two
  // judgements fails here.
  const PermissionSet permissions = config::window_permissions();
  struct Case {
    std::string url;
    bool allowed;
  };
  // mailto: and tel: pass with nothing after the colon, but the web schemes need both slashes.
  for (const auto& c : {Case{"https://", true}, Case{"http://", true}, Case{"mailto:", true}, Case{"tel:", true},
                        Case{"https:", false}, Case{"http:/", false}, Case{"mailto", false}, Case{"tel", false}}) {
    EXPECT_EQ(check_url_scope(c.url).ok(), c.allowed) << "service: " << c.url;
    EXPECT_EQ(url_in_scope(permissions, "opener", c.url), c.allowed) << "permissions: " << c.url;
  }
}

TEST(OpenerService, RefusesAnAddressOutOfScopeWithoutLaunchingAnything) {
  std::vector<std::string> launched;
  // Records each address the service launches, so the test can show the refused one never arrived.
  auto service = make_opener_service([&](const std::string& uri) -> Status {
    launched.push_back(uri);
    return {};
  });
  auto refused = call_service(*service, "open_url", {{"url", "file:///etc/passwd"}});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(
      refused.value,
      "opening file:///etc/passwd is not allowed: only mailto:, tel:, http:// and https:// addresses can be opened");
  auto opened = call_service(*service, "open_url", {{"url", "https://example.com/"}});
  EXPECT_TRUE(opened.ok) << opened.value;
  EXPECT_EQ(launched, std::vector<std::string>{"https://example.com/"});
}

TEST(OpenerService, NeedsAUrlAndRefusesAChosenProgram) {
  auto service = make_opener_service([](const std::string&) -> Status { return {}; });
  // An empty argument object yields the missing-url message.
  EXPECT_EQ(call_service(*service, "open_url", nlohmann::json::object()).value, "open_url needs a \"url\" text");
  // A with argument is refused even for an address that is in scope.
  auto with = call_service(*service, "open_url", {{"url", "https://example.com"}, {"with", "/bin/sh"}});
  EXPECT_FALSE(with.ok);
  EXPECT_EQ(with.value, "opening an address with a chosen program is not supported");
}

TEST(OpenerService, RevealNeedsAnExistingAbsolutePath) {
  auto service = make_opener_service([](const std::string&) -> Status { return {}; });
  // relative/file is reported as not absolute rather than as missing, so the absolute check comes
  // before the existence check.
  EXPECT_EQ(call_service(*service, "reveal_item_in_dir", {{"path", "relative/file"}}).value,
            "the path relative/file is not absolute");
  EXPECT_EQ(call_service(*service, "reveal_item_in_dir", {{"path", "/no/such/file"}}).value,
            "the path /no/such/file does not exist");
}

}  // namespace
}  // namespace tavu::framework

/*
 * Checks that the app service answers name, version, identifier and bundle type from the AppInfo
 * and bundle type it was built with, and that a missing bundle type answers JSON null.
 */
#include "framework/services/app_service.h"

#include <gtest/gtest.h>

#include "support/service_test_util.h"

namespace tavu::framework {
namespace {

TEST(AppService, AnswersTheApplicationInformation) {
  auto service = make_app_service(AppInfo{"Tavu", "0.1.0", "com.dovane.tavu"}, std::string("deb"));
  EXPECT_EQ(service->name(), "app");
  EXPECT_EQ(call_service(*service, "version").value, "0.1.0");
  EXPECT_EQ(call_service(*service, "name").value, "Tavu");
  EXPECT_EQ(call_service(*service, "identifier").value, "com.dovane.tavu");
  EXPECT_EQ(call_service(*service, "bundle_type").value, "deb");
  // A command the service does not offer, such as set_version, is reported as not handled rather
  // than as failed.
  EXPECT_FALSE(call_service(*service, "set_version").handled);
}

TEST(AppService, AnswersNullWithoutABundleType) {
  auto service = make_app_service(AppInfo{"Tavu", "0.1.0", "com.dovane.tavu"}, std::nullopt);
  EXPECT_EQ(call_service(*service, "bundle_type").value, nullptr);
}

}  // namespace
}  // namespace tavu::framework

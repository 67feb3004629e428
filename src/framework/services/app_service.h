#pragma once
// "app": version (also framework_version), name, identifier and bundle_type of the application.

#include <memory>
#include <optional>
#include <string>

#include "framework/app_handle.h"
#include "framework/service.h"

namespace tavu::framework {

// `bundle_type` is the installer kind the build was packaged as (none answers null).
std::unique_ptr<Service> make_app_service(AppInfo info, std::optional<std::string> bundle_type);

}  // namespace tavu::framework

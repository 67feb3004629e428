/*
 * Builds the "app" service, whose operations each answer a value fixed when the service is made
 * from the AppInfo and the bundle kind.
 */
#include "framework/services/app_service.h"

#include "framework/services/operation_service.h"

namespace tavu::framework {

std::unique_ptr<Service> make_app_service(AppInfo info, std::optional<std::string> bundle_type) {
  // Makes an operation that ignores its arguments and replies with the captured value.
  auto constant = [](nlohmann::json value) {
    return [value](const ServiceCall&, ServiceReply reply) { reply_value(reply, value); };
  };
  // No bundle kind answers JSON null rather than an empty string.
  nlohmann::json bundle = bundle_type ? nlohmann::json(*bundle_type) : nlohmann::json(nullptr);
  return std::make_unique<OperationService>("app", std::map<std::string, Operation>{
                                                       {"version", constant(info.version)},
                                                       {"framework_version", constant(info.version)},
                                                       {"name", constant(info.name)},
                                                       {"identifier", constant(info.identifier)},
                                                       {"bundle_type", constant(bundle)},
                                                   });
}

}  // namespace tavu::framework

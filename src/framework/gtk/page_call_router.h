#pragma once
// The routing of the pages' calls: "plugin:SERVICE|OPERATION" goes, after the permission check, to
// the registered service of that name; every other command goes to the program's command handler.

#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/app_handle.h"
#include "framework/permissions.h"
#include "framework/service.h"

namespace tavu::framework::gtk {

// One call of a page, as the bridge received it.
struct PageCall {
  std::string command;
  InvokeBody body;
  nlohmann::json args;  // the parsed JSON arguments (null for raw bodies)
  PageOrigin origin = PageOrigin::remote;
  // Answers the call once, from any thread: ok with the JSON of the result, else the JSON of the error.
  std::function<void(bool ok, std::string json)> reply;
};

class PageCallRouter {
 public:
  PageCallRouter(AppHandle& app, const PermissionSet& permissions, InvokeHandler invoke_handler)
      : app_(app), permissions_(permissions), invoke_handler_(std::move(invoke_handler)) {}

  // An error when a service of the same name is registered already.
  Status add_service(std::shared_ptr<Service> service);
  // A call of the page in the window `window_label`, on the event loop.
  void route(const std::string& window_label, PageCall call);

 private:
  void route_service_call(const std::string& window_label, PageCall& call);
  void route_program_command(const std::string& window_label, PageCall& call);

  AppHandle& app_;
  const PermissionSet& permissions_;
  InvokeHandler invoke_handler_;
  std::map<std::string, std::shared_ptr<Service>> services_;
};

}  // namespace tavu::framework::gtk

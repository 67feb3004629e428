/*
 * Checks and dispatches each page call. route sends "plugin:" commands through the permission set,
 * keyed by command, window and origin, to route_service_call, which splits out the service and
 * operation and hands the call to the registered service. Any other command is allowed only from
 * local pages and goes to the program's invoke handler. Every refusal or miss answers through the
 * call's reply with a JSON string error.
 */
#include "framework/gtk/page_call_router.h"

namespace tavu::framework::gtk {
namespace {

void reject(PageCall& call, const std::string& text) { call.reply(false, nlohmann::json(text).dump()); }

std::string not_found(const std::string& command) { return "Command " + command + " not found"; }

// The opener's scope: a URL outside it is refused before the service sees the call.
bool open_url_in_scope(const PermissionSet& permissions, PageCall& call) {
  // Arguments that are not an object count as missing the url.
  const auto url = call.args.is_object() ? call.args.find("url") : call.args.end();
  if (url == call.args.end() || !url->is_string()) {
    reject(call, "invalid args for command open_url: missing url");
    return false;
  }
  if (!url_in_scope(permissions, "opener", url->get<std::string>())) {
    reject(call, "Not allowed to open url " + url->get<std::string>());
    return false;
  }
  return true;
}

}  // namespace

Status PageCallRouter::add_service(std::shared_ptr<Service> service) {
  const std::string name = service->name();
  if (!services_.emplace(name, std::move(service)).second) {
    return make_error("service " + name + " is registered twice");
  }
  return {};
}

void PageCallRouter::route(const std::string& window_label, PageCall call) {
  if (call.command.starts_with(kServicePrefix)) {
    if (!is_allowed(permissions_, call.command, window_label, call.origin)) {
      reject(call, acl_refusal(call.command));
      return;
    }
    route_service_call(window_label, call);
    return;
  }
  // The pages of other origins reach none of the program's commands either.
  if (call.origin != PageOrigin::local) {
    reject(call, acl_refusal(call.command));
    return;
  }
  route_program_command(window_label, call);
}

void PageCallRouter::route_service_call(const std::string& window_label, PageCall& call) {
  // For "plugin:window|show" the service is "window" and the operation "show"; with no bar the
  // whole rest is the service and the operation is empty.
  const std::string rest = call.command.substr(kServicePrefix.size());
  const size_t bar = rest.find('|');
  const std::string service = rest.substr(0, bar);
  const std::string operation = bar == std::string::npos ? "" : rest.substr(bar + 1);
  // The opener's scope is checked before the lookup, so an out-of-scope url is refused whichever
  // opener service is registered.
  if (service == "opener" && operation == "open_url" && !open_url_in_scope(permissions_, call)) return;
  bool handled = false;
  if (auto it = services_.find(service); it != services_.end()) {
    handled = it->second->handle(ServiceCall{service, operation, call.args, window_label}, call.reply);
  }
  // When a service declines the operation it answers nothing, so the call is refused here, with
  // the full command in the text.
  if (!handled) reject(call, not_found(call.command));
}

void PageCallRouter::route_program_command(const std::string& window_label, PageCall& call) {
  // Each callback captures its own copy of the reply function, so the handler may answer after
  // this call returns.
  Invoke invoke{call.command, call.body, window_label,
                [reply = call.reply](std::string json) { reply(true, std::move(json)); },
                [reply = call.reply](std::string json) { reply(false, std::move(json)); }};
  if (!invoke_handler_ || !invoke_handler_(app_, invoke)) reject(call, not_found(call.command));
}

}  // namespace tavu::framework::gtk

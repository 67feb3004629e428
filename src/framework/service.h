#pragma once
// Framework services that pages call as "plugin:SERVICE|OPERATION" (after the permission check).

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace tavu::framework {

struct ServiceCall {
  std::string service;    // "autostart"
  std::string operation;  // "is_enabled"
  nlohmann::json args;    // the call's arguments (an object, or null)
  std::string window_label;
};

// Answers a call once: ok with the JSON text of the result, or not ok with the JSON text of the error.
using ServiceReply = std::function<void(bool ok, std::string json)>;

class Service {
 public:
  virtual ~Service() = default;
  virtual const std::string& name() const = 0;
  // False when the service offers no such operation (the framework then rejects the call).
  // Runs on the event loop; a slow operation replies later, from any thread.
  virtual bool handle(const ServiceCall& call, ServiceReply reply) = 0;
};

}  // namespace tavu::framework

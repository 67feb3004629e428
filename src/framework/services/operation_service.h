#pragma once
// A framework service as a table of named operations, and the reply helpers the services share.

#include <functional>
#include <map>
#include <string>

#include "framework/service.h"
#include "support/result.h"

namespace tavu::framework {

using Operation = std::function<void(const ServiceCall& call, ServiceReply reply)>;

class OperationService : public Service {
 public:
  OperationService(std::string name, std::map<std::string, Operation> operations)
      : name_(std::move(name)), operations_(std::move(operations)) {}

  const std::string& name() const override { return name_; }
  bool handle(const ServiceCall& call, ServiceReply reply) override {
    auto it = operations_.find(call.operation);
    if (it == operations_.end()) return false;
    it->second(call, std::move(reply));
    return true;
  }

 private:
  std::string name_;
  std::map<std::string, Operation> operations_;
};

inline void reply_value(const ServiceReply& reply, const nlohmann::json& value) { reply(true, value.dump()); }
inline void reply_error(const ServiceReply& reply, const std::string& text) {
  reply(false, nlohmann::json(text).dump());
}
// Null on success, else the error text.
inline void reply_status(const ServiceReply& reply, const Status& status) {
  status ? reply_value(reply, nullptr) : reply_error(reply, status.error());
}

// A string argument of the call (also found under "options"), or none.
std::optional<std::string> string_arg(const ServiceCall& call, const std::string& key);
// The object that holds the call's options: args["options"] when present, else args itself.
const nlohmann::json& options_of(const ServiceCall& call);

}  // namespace tavu::framework

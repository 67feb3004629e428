/*
 * Reads call arguments. options_of yields args["options"] when that is an object, args itself
 * otherwise, or a static empty object when args is not an object. string_arg tries args first,
 * then that object.
 */
#include "framework/services/operation_service.h"

namespace tavu::framework {

const nlohmann::json& options_of(const ServiceCall& call) {
  static const nlohmann::json empty = nlohmann::json::object();
  if (!call.args.is_object()) return empty;
  auto it = call.args.find("options");
  if (it != call.args.end() && it->is_object()) return *it;
  return call.args;
}

std::optional<std::string> string_arg(const ServiceCall& call, const std::string& key) {
  for (const nlohmann::json* source : {&call.args, &options_of(call)}) {
    if (!source->is_object()) continue;
    auto it = source->find(key);
    if (it != source->end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace tavu::framework

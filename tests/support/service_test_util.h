#pragma once
// Calls a framework service the way the page bridge does and waits for its one reply.

#include <chrono>
#include <future>
#include <nlohmann/json.hpp>
#include <string>

#include "framework/service.h"

namespace tavu::framework {

struct Reply {
  bool handled = false;
  bool ok = false;
  nlohmann::json value;  // the result, or the error text
};

inline Reply call_service(Service& service, const std::string& operation,
                          nlohmann::json args = nlohmann::json::object(),
                          std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto promise = std::make_shared<std::promise<std::pair<bool, std::string>>>();
  auto answer = promise->get_future();
  Reply reply;
  reply.handled = service.handle(ServiceCall{service.name(), operation, std::move(args), "main"},
                                 [promise](bool ok, std::string json) {
                                   promise->set_value({ok, std::move(json)});
                                 });
  if (!reply.handled) return reply;
  if (answer.wait_for(limit) != std::future_status::ready) return reply;
  auto [ok, json] = answer.get();
  reply.ok = ok;
  reply.value = nlohmann::json::parse(json);
  return reply;
}

}  // namespace tavu::framework

#pragma once
// "event": the pages' event listeners (listen, unlisten) and their events to every window or one
// (emit, emit_to).

#include <atomic>
#include <cstdint>
#include <string>

#include "framework/service.h"

namespace tavu::framework::gtk {

class GtkApp;

class EventService final : public Service {
 public:
  explicit EventService(GtkApp& app) : app_(app) {}

  const std::string& name() const override { return name_; }
  bool handle(const ServiceCall& call, ServiceReply reply) override;

 private:
  void listen(const ServiceCall& call, const std::string& event, const ServiceReply& reply);
  void unlisten(const ServiceCall& call, const std::string& event, const ServiceReply& reply);
  void emit_to(const ServiceCall& call, const std::string& event, const ServiceReply& reply);

  const std::string name_ = "event";
  GtkApp& app_;
  std::atomic<uint32_t> next_event_id_{1};
};

}  // namespace tavu::framework::gtk

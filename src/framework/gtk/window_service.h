#pragma once
// "window": what a page asks of its own window (show, hide, drag, position, cursor events, ...).

#include <functional>
#include <map>
#include <string>

#include "framework/service.h"

namespace tavu::framework::gtk {

class GtkApp;
class GtkAppWindow;

using WindowOperation =
    std::function<void(GtkAppWindow& window, const nlohmann::json& args, const ServiceReply& reply)>;

class WindowService final : public Service {
 public:
  explicit WindowService(GtkApp& app);

  const std::string& name() const override { return name_; }
  bool handle(const ServiceCall& call, ServiceReply reply) override;

 private:
  const std::string name_ = "window";
  GtkApp& app_;
  std::map<std::string, WindowOperation> operations_;
};

}  // namespace tavu::framework::gtk

#pragma once
// One running copy of the application per user session: the first start owns the application
// id as a name on the session bus and answers org.freedesktop.Application.Activate there (as
// desktops activate applications); a later start finds the name owned, asks its owner to
// activate and goes.

#include <functional>
#include <memory>
#include <string>

namespace tavu::framework::gtk {

// The first instance's claim: the name is released when it goes.
class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Runs `handler` on the default GLib main context for every activation from now on; one that
  // comes before is answered and does nothing else.
  virtual void on_activate(std::function<void()> handler) = 0;
};

struct InstanceClaim {
  enum class Kind {
    first,            // `instance` holds the claim
    other_activated,  // another instance runs and was asked to activate
    other_silent,     // another instance runs and did not answer; `detail` says how
    unclaimed,        // no session bus; `detail` says why
  };
  Kind kind = Kind::unclaimed;
  std::unique_ptr<SingleInstance> instance;
  std::string detail;
};

// Call on the main thread before the event loop runs; it waits for the bus, never for the loop.
InstanceClaim claim_single_instance(const std::string& app_id);

}  // namespace tavu::framework::gtk

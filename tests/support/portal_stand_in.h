#pragma once
// The desktop portal's global shortcuts on the test's session bus: Debian's real frontend
// (xdg-desktop-portal, started by start_frontend) over a stand-in backend of the test that
// implements org.freedesktop.impl.portal.GlobalShortcuts on a thread of its own. The backend
// remembers every session and bind, answers each bind with the trigger asked for (or the one a
// test sets), and emits Activated and Deactivated for the last bound session.

#include <gio/gio.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace tavu::testing {

struct PortalBind {
  std::string session;
  std::string app_id;  // of the session, as the frontend tells it
  std::string shortcut_id;
  std::string preferred_trigger;
};

class PortalStandIn {
 public:
  // Owns the backend's bus name; the frontend is not started yet.
  explicit PortalStandIn(std::filesystem::path dir);
  ~PortalStandIn();
  PortalStandIn(const PortalStandIn&) = delete;
  PortalStandIn& operator=(const PortalStandIn&) = delete;

  // Starts the frontend (replacing any other) and waits until it offers global shortcuts; false
  // when it does not within a generous limit.
  bool start_frontend();
  void stop_frontend();

  std::vector<PortalBind> binds() const;
  // Answer the next binds with this trigger description instead of the trigger asked for.
  void answer_with_trigger(std::string description);
  // Activated or Deactivated of the last bound session's shortcut.
  void activate(const std::string& shortcut_id);
  void deactivate(const std::string& shortcut_id);

 private:
  void run();
  void emit(const char* signal, const std::string& shortcut_id);
  static void on_call(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
                      const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
                               gpointer self);

  std::filesystem::path dir_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  bool ready_ = false;
  std::vector<PortalBind> binds_;
  std::map<std::string, std::string> session_apps_;
  std::optional<std::string> answer_trigger_;
  std::unique_ptr<ChildProcess> frontend_;
};

// True when the session bus's portal answers for org.freedesktop.portal.GlobalShortcuts.
bool portal_offers_global_shortcuts();

}  // namespace tavu::testing

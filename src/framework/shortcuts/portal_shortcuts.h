#pragma once
// The global-shortcut service through the desktop portal (org.freedesktop.portal.GlobalShortcuts
// on the session bus), for Wayland sessions, where a client cannot grab keys.
//
// The registry's shortcuts are bound in one portal session, each with its accelerator as the
// preferred trigger (portal_trigger.h). The desktop decides the trigger, may ask the user first,
// and answers when it likes, so a registration succeeds once the shortcut is in the registry and
// its bind is on the way. Every change of the registry binds it anew in a new session (the old one
// is closed, the last shortcut gone closes it). The session lives as long as the portal: when the
// portal's bus name gets a new owner (the portal restarted), the session is made and bound again.
// When the desktop binds another trigger than the one asked for (its answer to the bind, or a
// later ShortcutsChanged), one line on standard output names it.
//
// Reports: the portal's Activated is the press, Deactivated the release, handed to the handler
// as on X11 (ShortcutReporter: a press on the event loop, a release on the reporter's thread). A
// press repeated before its release is not reported again. Shortcuts held down when the portal
// goes are reported released.
//
// Threads: a portal thread of the service owns the D-Bus connection and all that is read or
// changed through it; the service's operations may be called from any thread and never wait for
// the portal.

#include <memory>
#include <string>

#include "framework/app_handle.h"
#include "support/result.h"

namespace tavu::framework {

// The service on the session bus (`bus_address`, or the session bus when empty), with the
// application's identifier as its id towards the desktop; an error when the bus has no portal
// that offers global shortcuts.
Result<std::unique_ptr<GlobalShortcuts>> make_portal_shortcuts(AppHandle& app, ShortcutHandler handler,
                                                               const std::string& bus_address = {});

// A service that parses accelerators and refuses every registration with `reason`.
std::unique_ptr<GlobalShortcuts> make_unavailable_shortcuts(std::string reason);

}  // namespace tavu::framework

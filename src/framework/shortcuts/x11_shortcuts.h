#pragma once
// The global-shortcut service on X11: passive key grabs on the root window.
//
// Reports: a press is reported once on the event loop (a held key's repeated presses are not
// reports: a new press counts only after the key's release event); the release is watched from a
// thread of its own started for that press, by the key's state alone (the modifiers may be let go
// first), and reported there. Reports are delivered one at a time, in the order they happened,
// and only for shortcuts registered at that moment (so a release whose shortcut was unregistered
// after its press is not reported).
//
// Locks: the registry lock guards the registered shortcuts and is only held for quick look-ups
// and grabs; it is never held while the handler runs or while anything waits for the event loop.
// A separate report lock keeps reports in order; register/unregister never take it, and the event
// loop never blocks on it (a press meeting a running release report is retried shortly after), so
// neither a handler on the release thread that waits for the loop nor a caller of register/unregister
// that holds a lock the handler needs can deadlock with a report.

#include <memory>
#include <string>

#include "framework/app_handle.h"
#include "support/result.h"

namespace tavu::framework {

// Opens a connection of its own to the X display (`display_name`, or $DISPLAY when empty) and
// watches it on the default GLib main context, which must be the one the event loop runs.
// Call it on the event-loop thread; the service's operations may then be called from any thread.
Result<std::unique_ptr<GlobalShortcuts>> make_x11_shortcuts(AppHandle& app, ShortcutHandler handler,
                                                            const std::string& display_name = {});

}  // namespace tavu::framework

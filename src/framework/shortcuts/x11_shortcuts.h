#pragma once
// The global-shortcut service on X11: passive key grabs on the root window.
//
// Threads: an X thread owns the connection to the X server and all that is read or changed
// through it (the grabs, the keys held down); register, unregister and is_registered hand their
// work to it and wait for the answer. It waits for nothing but the X server, so any thread may
// call them, a shortcut handler too, and a caller may hold a lock that a handler waits for.
//
// Reports: a press is reported once (a held key's repeated presses are not reports); its release
// is that of the key alone (the modifiers may be let go first): the key's release event, or, where
// that event goes to another window because the keyboard grab that brought the press has ended,
// the key state, checked every few milliseconds until the key is up. A reporter thread hands the
// reports to the handler one at a time, in the order they happened: a press on the event loop, a
// release on the reporter thread. A report is made only for a shortcut registered at that moment
// (so a release whose shortcut was unregistered after its press is not reported), and a release
// only after its press was.
//
// Locks: none is held while a handler runs or while a thread waits for another, and no two are
// ever held together.

#include <memory>
#include <string>

#include "framework/app_handle.h"
#include "support/result.h"

namespace tavu::framework {

// Opens a connection of its own to the X display (`display_name`, or $DISPLAY when empty); presses
// are reported on the default GLib main context, which must be the one the event loop runs. The
// service's operations may be called from any thread.
Result<std::unique_ptr<GlobalShortcuts>> make_x11_shortcuts(AppHandle& app, ShortcutHandler handler,
                                                            const std::string& display_name = {});

}  // namespace tavu::framework

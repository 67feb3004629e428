#pragma once
// Page automation (WebDriver) for test entry points only: the program itself never turns it on.
// With it, the web context allows automation sessions and the windows' views are built to be
// controlled by one; start the process with WEBKIT_INSPECTOR_SERVER=HOST:PORT and point
// `WebKitWebDriver --target=HOST:PORT` at it.

#include <webkit2/webkit2.h>

namespace tavu::framework::gtk {

class GtkApp;

// Call before AppBuilder::run.
void enable_automation();
bool automation_enabled();

// Lets automation sessions drive `context`; a session's new view is the "main" window's.
void allow_automation(WebKitWebContext* context, GtkApp& app);

}  // namespace tavu::framework::gtk

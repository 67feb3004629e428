#pragma once
// Page automation (WebDriver) for test entry points only: the program itself never turns it on.
// With it, the web context allows automation sessions and the windows' views are built to be
// controlled by one; start the process with WEBKIT_INSPECTOR_SERVER=HOST:PORT and point
// `WebKitWebDriver --target=HOST:PORT` at it.

namespace tavu::framework::gtk {

// Call before AppBuilder::run.
void enable_automation();
bool automation_enabled();

}  // namespace tavu::framework::gtk

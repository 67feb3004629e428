#pragma once
// Page automation (WebDriver), turned on by AppBuilder::page_automation: the web context allows
// automation sessions and the windows' views are built to be controlled by one.

#include <webkit2/webkit2.h>

namespace tavu::framework::gtk {

class GtkApp;

// Lets automation sessions drive `context`; a session's new view is the "main" window's.
void allow_automation(WebKitWebContext* context, GtkApp& app);

}  // namespace tavu::framework::gtk

// Test-only entry point: the program itself, with page automation allowed so WebDriver can drive
// both windows. Start it with WEBKIT_INSPECTOR_SERVER=127.0.0.1:PORT.
#include "framework/gtk/automation.h"
#include "lib/startup/run.h"
#include "support/fatal.h"

int main() {
  tavu::framework::gtk::enable_automation();
  tavu::run_guarded_main(tavu::run);
  return 0;
}

// Test-only entry point: the program itself, with page automation allowed so WebDriver can drive
// both windows. Start it with WEBKIT_INSPECTOR_SERVER=127.0.0.1:PORT.
#include "app/run.h"
#include "support/fatal.h"

int main() {
  tavu::run_guarded_main([] { tavu::run({.page_automation = true}); });
  return 0;
}

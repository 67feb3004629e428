// Test-only entry point: the application framework with the embedded context, with page
// automation allowed, so WebDriver can drive both windows. Start it with
// WEBKIT_INSPECTOR_SERVER=HOST:PORT and run `WebKitWebDriver --target=HOST:PORT`.
#include "app_context.h"
#include "framework/gtk/app.h"
#include "framework/gtk/automation.h"
#include "support/fatal.h"

int main() {
  int code = 0;
  tavu::run_guarded_main([&] {
    tavu::framework::gtk::enable_automation();
    tavu::framework::gtk::AppBuilder builder;
    auto result = builder.launch_at_login().opener().dialogs().run(tavu::config::build_context());
    if (!result) tavu::fatal("running the application failed: " + result.error());
    code = *result;
  });
  return code;
}

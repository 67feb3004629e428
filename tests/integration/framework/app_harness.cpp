/*
 * Runs the GTK application on the calling thread while a test script drives it from a second
 * thread. The helpers here reach into window pages by evaluating script there and decoding the
 * JSON text that comes back.
 */
#include "app_harness.h"

#include <thread>

#include "app_context.h"

namespace tavu::testing {

Result<int> run_app(framework::gtk::AppBuilder& builder, std::function<void(framework::AppHandle&)> script,
                    framework::Context context) {
  std::thread driver;
  // The setup callback starts the driver, and builder.run then blocks on the event loop until the
  // driver calls app.exit(0). A failed ASSERT only returns from script, so the app still exits.
  builder.setup([&](framework::AppHandle& app) {
    driver = std::thread([&app, script] {
      script(app);
      app.exit(0);
    });
    return Status{};
  });
  auto result = builder.run(std::move(context));
  // Joinable only if setup ran and started the driver.
  if (driver.joinable()) driver.join();
  return result;
}

Result<int> run_app(framework::gtk::AppBuilder& builder, std::function<void(framework::AppHandle&)> script) {
  return run_app(builder, std::move(script), config::build_context());
}

std::string eval(framework::AppHandle& app, const std::string& label, const std::string& body) {
  auto result = framework::gtk::evaluate_in_window_and_wait(app, label, body);
  return result ? *result : "error: " + result.error();
}

bool wait_for_page(framework::AppHandle& app, const std::string& label) {
  // Retries until the page reports complete with the bridge object present. eval hands back JSON
  // text, so success is the string true.
  return wait_until([&] {
    return eval(app, label,
                "return document.readyState === 'complete' && typeof window.__TAVU_INTERNALS__ === 'object';") ==
           "true";
  });
}

framework::Context quiet_context() {
  framework::Context context = config::build_context();
  for (auto& window : context.windows) window.url = "quiet-test-page";
  return context;
}

std::string page_invoke(framework::AppHandle& app, const std::string& label, const std::string& cmd,
                        const std::string& args_json) {
  // Arguments pass as JSON text so the test builds no script out of values.
  auto result = framework::gtk::evaluate_in_window_and_wait(
      app, label,
      "try { return 'ok: ' + JSON.stringify(await window.__TAVU_INTERNALS__.invoke(" + nlohmann::json(cmd).dump() +
          ", JSON.parse(" + nlohmann::json(args_json).dump() +
          "))); } catch (e) { return 'err: ' + JSON.stringify(e); }");
  if (!result) return "error: " + result.error();
  // The page returns a string, which arrives as JSON text; parsing it and calling get<std::string>
  // strip that one layer of quoting and escaping.
  return nlohmann::json::parse(*result).get<std::string>();
}

framework::gtk::GtkAppWindow* gtk_window_of(framework::AppHandle& app, const std::string& label) {
  // Null when the window behind the label is not a GtkAppWindow.
  return dynamic_cast<framework::gtk::GtkAppWindow*>(app.get_window(label).get());
}

}  // namespace tavu::testing

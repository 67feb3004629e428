#pragma once
// Runs the GTK application with the embedded context in the test's main thread, while the test's
// script runs on a thread of its own and drives it like a user and the program would.

#include <chrono>
#include <functional>
#include <string>

#include "app_context.h"
#include "framework/gtk/app.h"
#include "framework/gtk/gtk_window.h"
#include "framework/gtk/script_eval.h"
#include "support/process.h"

namespace tavu::testing {

using namespace std::chrono_literals;

// Runs `script` once setup is done, then exits with 0; returns what AppBuilder::run returned.
Result<int> run_app(framework::gtk::AppBuilder& builder, std::function<void(framework::AppHandle&)> script,
                    framework::Context context);
Result<int> run_app(framework::gtk::AppBuilder& builder, std::function<void(framework::AppHandle&)> script);

// Waits until the window's page has loaded with the bridge in place.
bool wait_for_page(framework::AppHandle& app, const std::string& label);

// The embedded context with every window on a page of the application origin that runs no script
// of its own (the not-found answer).
framework::Context quiet_context();

// Runs an async function body in the page of `label` and returns the JSON text of its result;
// a script failure becomes "error: " + text.
std::string eval(framework::AppHandle& app, const std::string& label, const std::string& body);

// The same, calling invoke(cmd, args) through the page's bridge: "ok: JSON" or "err: JSON".
std::string page_invoke(framework::AppHandle& app, const std::string& label, const std::string& cmd,
                        const std::string& args_json = "{}");

// The GTK window behind a handle's window (event loop only).
framework::gtk::GtkAppWindow* gtk_window_of(framework::AppHandle& app, const std::string& label);

// Runs `work` on the event loop and hands its result back.
template <class T>
T on_loop(framework::AppHandle& app, std::function<T()> work) {
  T result{};
  app.run_on_event_loop([&] { result = work(); });
  return result;
}

}  // namespace tavu::testing

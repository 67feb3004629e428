#pragma once
// Runs script in a window's page and hands back its JSON result: for tests and automation tools,
// which drive the pages the way a user's actions would.

#include <chrono>
#include <functional>
#include <string>

#include "framework/app_handle.h"

namespace tavu::framework::gtk {

// Runs `function_body` (the body of an async function: it may `await` and `return`) in the page of
// window `label`; `done` gets the JSON text of the returned value ("null" for undefined) or the
// error text, on the event loop. `app` must be the GTK application handle.
void evaluate_in_window(AppHandle& app, const std::string& label, const std::string& function_body,
                        std::function<void(Result<std::string>)> done);

// The same from a thread other than the event loop, waiting up to `timeout` for the answer.
Result<std::string> evaluate_in_window_and_wait(AppHandle& app, const std::string& label,
                                                const std::string& function_body,
                                                std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace tavu::framework::gtk

/*
 * Runs script in a window's page on the event loop and hands back its result as JSON text.
 * evaluate_in_window posts the window lookup and the WebKit call to the loop. It carries the
 * callback in a heap Pending, which finished_cb takes back and frees. evaluate_in_window_and_wait
 * wraps this with a mutex and a condition variable and blocks the calling thread until the answer
 * arrives or the timeout ends.
 */
#include "framework/gtk/script_eval.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "framework/glib_owners.h"
#include "framework/gtk/gtk_app.h"
#include "framework/gtk/gtk_window.h"

namespace tavu::framework::gtk {
namespace {

struct Pending {
  std::function<void(Result<std::string>)> done;
};

void finished_cb(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of the Pending allocated in evaluate_in_window, so it is freed on every path
  // out.
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GError* error = nullptr;
  const GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error));
  if (!value) {
    pending->done(make_error(take_error_message(error, "script failed")));
    return;
  }
  std::string json = "null";
  if (!jsc_value_is_undefined(value.get())) {
    // When the conversion gives no text, the result stays "null", as it does for undefined.
    const GCharPtr text(jsc_value_to_json(value.get(), 0));
    if (text) json = text.get();
  }
  pending->done(std::move(json));
}

}  // namespace

void evaluate_in_window(AppHandle& app, const std::string& label, const std::string& function_body,
                        std::function<void(Result<std::string>)> done) {
  // The label and body are copied into the closure because it runs later on the loop; only the
  // handle is held by reference.
  app.post_to_event_loop([&app, label, function_body, done = std::move(done)]() mutable {
    auto window = std::dynamic_pointer_cast<GtkAppWindow>(app.get_window(label));
    if (!window || window->closed()) {
      done(make_error("no window " + label));
      return;
    }
    webkit_web_view_call_async_javascript_function(window->view(), function_body.c_str(), -1, nullptr, nullptr, nullptr,
                                                   nullptr, &finished_cb, new Pending{std::move(done)});
  });
}

Result<std::string> evaluate_in_window_and_wait(AppHandle& app, const std::string& label,
                                                const std::string& function_body, std::chrono::milliseconds timeout) {
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Result<std::string>> result;
  };
  // Shared ownership lets a late answer, arriving after the timeout has returned, still write into
  // live state.
  auto shared = std::make_shared<Shared>();
  evaluate_in_window(app, label, function_body, [shared](Result<std::string> result) {
    std::lock_guard lock(shared->mutex);
    shared->result = std::move(result);
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  if (!shared->cv.wait_for(lock, timeout, [&] { return shared->result.has_value(); })) {
    return make_error("script in window " + label + " gave no answer in time");
  }
  return std::move(*shared->result);
}

}  // namespace tavu::framework::gtk

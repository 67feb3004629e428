/*
 * Reports from post are queued and taken one at a time by a detached thread started in start,
 * which holds the reporter alive through a shared pointer until it ends. A press is handed to the
 * handler through an idle source on the default main context while the thread waits for its
 * outcome; a release runs on the thread itself. close clears the queue and wakes both waits, so
 * the thread ends and a press still waiting counts as not given.
 */
#include "framework/shortcuts/shortcut_reporter.h"

#include <glib.h>

#include <thread>

#include "support/fatal.h"

namespace tavu::framework {

void ShortcutReporter::start(std::function<bool(const Shortcut&)> is_registered) {
  is_registered_ = std::move(is_registered);
  // shared_from_this requires the reporter to be owned by a std::shared_ptr before start is
  // called.
  std::thread([self = shared_from_this()] { self->run(); }).detach();
}

void ShortcutReporter::post(ShortcutReport report) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back(std::move(report));
  }
  changed_.notify_all();
}

void ShortcutReporter::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
  }
  changed_.notify_all();
}

void ShortcutReporter::run() {
  while (auto report = next()) {
    if (report->state == ShortcutState::pressed) {
      // Only a press that reached the handler enters pressed_, so a press refused because its
      // shortcut is no longer registered drops its release as well.
      if (deliver_on_loop(*report)) pressed_.insert(report->key);
    } else if (pressed_.erase(report->key)) {
      run_guarded([&] { (void)deliver(*report); });
    }
  }
}

std::optional<ShortcutReport> ShortcutReporter::next() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
  // Once closed, reports still queued are not handed on.
  if (closed_) return std::nullopt;
  ShortcutReport report = std::move(queue_.front());
  queue_.pop_front();
  return report;
}

// Whether the handler was given the report.
bool ShortcutReporter::deliver(const ShortcutReport& report) {
  if (!is_registered_(report.shortcut)) return false;
  handler_(app_, report.shortcut, report.state);
  return true;
}

// An idle source, as g_main_context_invoke may run the work on this thread instead.
bool ShortcutReporter::deliver_on_loop(const ShortcutReport& report) {
  struct OnLoop {
    std::shared_ptr<ShortcutReporter> reporter;
    ShortcutReport report;
    std::shared_ptr<std::optional<bool>> delivered;  // reporter->mutex_
  };
  auto delivered = std::make_shared<std::optional<bool>>();
  GSource* idle = g_idle_source_new();
  g_source_set_priority(idle, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      idle,
      [](gpointer data) -> gboolean {
        auto* on_loop = static_cast<OnLoop*>(data);
        ShortcutReporter& reporter = *on_loop->reporter;
        bool given = false;
        run_guarded_main([&] { given = reporter.deliver(on_loop->report); });
        {
          std::lock_guard lock(reporter.mutex_);
          *on_loop->delivered = given;
        }
        reporter.changed_.notify_all();
        return G_SOURCE_REMOVE;
      },
      new OnLoop{shared_from_this(), report, delivered}, [](gpointer data) { delete static_cast<OnLoop*>(data); });
  g_source_attach(idle, nullptr);
  g_source_unref(idle);
  std::unique_lock lock(mutex_);
  // close ends this wait without an outcome, which counts as not given.
  changed_.wait(lock, [&] { return closed_ || delivered->has_value(); });
  return delivered->value_or(false);
}

}  // namespace tavu::framework

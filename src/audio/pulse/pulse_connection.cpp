/*
 * Owns a threaded main loop and at most one PulseAudio context, which context() connects on
 * demand. Every wait goes through wait() and is bounded by a Deadline timer, whose signal wakes
 * all waiters. When the server stops answering, the context is dropped, and reset handlers run
 * before it is disconnected. When a keeper is registered through keep_connected, a reconnect timer
 * retries kReconnectPause after each failure and calls the keeper for each context that becomes
 * ready.
 */
#include "audio/pulse/pulse_connection.h"

#include <optional>
#include <utility>

#include "audio/audio_errors.h"

namespace tavu::audio::pulse {
namespace {

// The absolute wall-clock time that the main-loop timer API expects, limit microseconds from now.
timeval after(pa_usec_t limit) {
  timeval at{};
  pa_gettimeofday(&at);
  pa_timeval_add(&at, limit);
  return at;
}

// A time limit on the main loop: once it has passed, it wakes every waiting thread.
class Deadline {
 public:
  // Must be made and destroyed with the main loop locked; the destructor frees the timer, so
  // passed_cb never reaches a Deadline that is gone.
  Deadline(PulseConnection& connection, pa_usec_t limit)
      : connection_(connection), api_(pa_threaded_mainloop_get_api(connection.mainloop())) {
    const timeval at = after(limit);
    event_ = api_->time_new(api_, &at, passed_cb, this);
  }
  ~Deadline() {
    if (event_) api_->time_free(event_);
  }
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  bool passed() const { return passed_; }

 private:
  // Signals every waiter; each one then checks only its own Deadline's flag.
  static void passed_cb(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* self = static_cast<Deadline*>(userdata);
    self->passed_ = true;
    self->connection_.signal();
  }

  PulseConnection& connection_;
  pa_mainloop_api* api_;
  pa_time_event* event_ = nullptr;
  bool passed_ = false;
};

}  // namespace

std::string pulse_error_text(int code) { return audio_error_text(pa_strerror(code), static_cast<uint32_t>(code)); }

// Only the loop is started here; on a start failure the loop is freed, so nothing leaks.
Result<std::unique_ptr<PulseConnection>> PulseConnection::create(std::optional<std::string> server) {
  pa_threaded_mainloop* mainloop = pa_threaded_mainloop_new();
  if (!mainloop) return make_error("pa_threaded_mainloop_new failed");
  pa_threaded_mainloop_set_name(mainloop, "tavu-pulse");
  if (pa_threaded_mainloop_start(mainloop) < 0) {
    pa_threaded_mainloop_free(mainloop);
    return make_error("pa_threaded_mainloop_start failed");
  }
  return std::unique_ptr<PulseConnection>(new PulseConnection(std::move(server), mainloop));
}

PulseConnection::PulseConnection(std::optional<std::string> server, pa_threaded_mainloop* mainloop)
    : server_(std::move(server)), mainloop_(mainloop) {}

// Clearing the handler first keeps drop_context from scheduling a reconnect. The loop must be
// stopped outside the lock, after which it is freed.
PulseConnection::~PulseConnection() {
  {
    MainloopLock lock(*this);
    ready_handler_ = nullptr;
    if (reconnect_) pa_threaded_mainloop_get_api(mainloop_)->time_free(reconnect_);
    drop_context();
  }
  pa_threaded_mainloop_stop(mainloop_);
  pa_threaded_mainloop_free(mainloop_);
}

// Example: a context that had already failed is dropped, and a new one is started with fresh set;
// if that one fails as well, its error is returned. The Deadline starts at the first wait, so all
// waiting together stays under kReplyLimit.
Result<pa_context*> PulseConnection::context() {
  std::optional<Deadline> deadline;  // from the first wait
  bool fresh = false;                // a context that failed before this call gets one new attempt
  for (;;) {
    if (!context_) {
      fresh = true;
      if (Status started = start_context(); !started) return make_error(started.error());
    }
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return context_;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      std::string error = context_error();
      drop_context();
      // The context from before this call failed, so one new attempt is made.
      if (!fresh) continue;
      return make_error(std::move(error));
    }
    if (!deadline) {
      deadline.emplace(*this, kReplyLimit);
    } else if (deadline->passed()) {
      // A server that accepts the connection but never answers.
      drop_context();
      // The signal wakes other threads waiting on the dropped context, so they notice it is gone.
      schedule_reconnect();
      signal();
      return make_error(pulse_error_text(PA_ERR_TIMEOUT));
    }
    // Releases the lock while waiting; state_cb signals on every state change.
    wait();  // another thread may be connecting the same context
  }
}

// A missing context, or an errno of PA_OK, both report "connection terminated".
std::string PulseConnection::context_error() const {
  const int code = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONTERMINATED;
  return pulse_error_text(code != PA_OK ? code : PA_ERR_CONNECTIONTERMINATED);
}

Status PulseConnection::await(pa_operation* op) {
  if (!op) return make_error(context_error());
  // Remembered so the code can tell whether the context was replaced during the wait.
  const pa_context* issued_on = context_;
  if (!wait_for(kReplyLimit, [op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; })) {
    pa_operation_cancel(op);
    pa_operation_unref(op);
    // The other operations on the hung context fail with it.
    if (context_ == issued_on) {
      drop_context();
      schedule_reconnect();
      signal();
    }
    return make_error(pulse_error_text(PA_ERR_TIMEOUT));
  }
  const bool cancelled = pa_operation_get_state(op) == PA_OPERATION_CANCELLED;
  pa_operation_unref(op);
  if (cancelled) return make_error(context_error());
  // While this thread waited another one may have dropped the failed context, which the caller
  // must not use for its next step.
  if (context_ != issued_on) return make_error(pulse_error_text(PA_ERR_CONNECTIONTERMINATED));
  return {};
}

// done is checked before a timer is made, so an immediate success costs nothing; it is checked
// again after every wake-up from any signal.
bool PulseConnection::wait_for(pa_usec_t limit, const std::function<bool()>& done) {
  if (done()) return true;
  Deadline deadline(*this, limit);
  while (!done()) {
    if (deadline.passed()) return false;
    wait();
  }
  return true;
}

void PulseConnection::keep_connected(std::function<void(pa_context*)> on_ready) {
  ready_handler_ = std::move(on_ready);
  if (!ready_handler_) return;
  if (!context_) {
    // A context that cannot even be created is retried after kReconnectPause.
    if (!start_context()) schedule_reconnect();
    return;
  }
  const pa_context_state_t state = pa_context_get_state(context_);
  if (state == PA_CONTEXT_READY) {
    ready_handler_(context_);
  } else if (!PA_CONTEXT_IS_GOOD(state)) {
    schedule_reconnect();
  }
}

// NOAUTOSPAWN never starts a server. Connecting goes on asynchronously, and state_cb reports its
// progress; a synchronous failure drops the context, running the reset handlers.
Status PulseConnection::start_context() {
  pa_proplist* props = pa_proplist_new();
  pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tavu");
  pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.dovane.tavu");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Tavu", props);
  pa_proplist_free(props);
  if (!context_) return make_error(pulse_error_text(PA_ERR_INTERNAL));
  pa_context_set_state_callback(context_, state_cb, this);
  if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::string error = context_error();
    drop_context();
    return make_error(std::move(error));
  }
  return {};
}

// Ignores callbacks from a context that is no longer the current one.
void PulseConnection::state_cb(pa_context* context, void* userdata) {
  auto* self = static_cast<PulseConnection*>(userdata);
  if (context == self->context_) self->on_state_change();
}

void PulseConnection::on_state_change() {
  const pa_context_state_t state = pa_context_get_state(context_);
  if (state == PA_CONTEXT_READY && ready_handler_) ready_handler_(context_);
  if (!PA_CONTEXT_IS_GOOD(state)) schedule_reconnect();
  signal();
}

// At most one timer is pending at a time, and only while a keeper is set.
void PulseConnection::schedule_reconnect() {
  if (!ready_handler_ || reconnect_) return;
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop_);
  const timeval at = after(kReconnectPause);
  reconnect_ = api->time_new(api, &at, reconnect_cb, this);
}

// A one-shot timer: it is freed first, and it does nothing if context() has already made a good
// context meanwhile.
void PulseConnection::reconnect_cb(pa_mainloop_api* api, pa_time_event* event, const struct timeval*, void* userdata) {
  auto* self = static_cast<PulseConnection*>(userdata);
  api->time_free(event);
  self->reconnect_ = nullptr;
  if (self->context_ && PA_CONTEXT_IS_GOOD(pa_context_get_state(self->context_))) return;
  self->drop_context();
  if (!self->start_context()) self->schedule_reconnect();
  self->signal();
}

// Keys only grow, so a removed handler's key is never handed out again.
uint64_t PulseConnection::add_reset_handler(std::function<void()> handler) {
  reset_handlers_.emplace(next_reset_key_, std::move(handler));
  return next_reset_key_++;
}

// Moving on with upper_bound from the saved key keeps the loop valid even when a handler erases
// entries.
void PulseConnection::drop_context() {
  if (!context_) return;
  // A handler may remove itself or another one.
  for (auto next = reset_handlers_.begin(); next != reset_handlers_.end();) {
    const uint64_t key = next->first;
    next->second();
    next = reset_handlers_.upper_bound(key);
  }
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

// Built once, thread-safely, as a function-local static; a failed create is kept too, and later
// calls return that error.
Result<std::shared_ptr<PulseConnection>> program_connection() {
  // Never destroyed: detached workers may still use it while the process ends.
  static const auto* connection =
      new Result<std::shared_ptr<PulseConnection>>([]() -> Result<std::shared_ptr<PulseConnection>> {
        auto created = PulseConnection::create(std::nullopt);
        if (!created) return make_error(created.error());
        return std::shared_ptr<PulseConnection>(std::move(*created));
      }());
  return *connection;
}

}  // namespace tavu::audio::pulse

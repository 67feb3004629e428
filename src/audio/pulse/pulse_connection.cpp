#include "audio/pulse/pulse_connection.h"

#include <utility>

#include "audio/audio_errors.h"

namespace tavu::audio::pulse {
namespace {

void context_state_cb(pa_context*, void* userdata) { static_cast<PulseConnection*>(userdata)->signal(); }

}  // namespace

std::string pulse_error_text(int code) { return audio_error_text(pa_strerror(code), static_cast<uint32_t>(code)); }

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

PulseConnection::~PulseConnection() {
  {
    MainloopLock lock(*this);
    drop_context();
  }
  pa_threaded_mainloop_stop(mainloop_);
  pa_threaded_mainloop_free(mainloop_);
}

Result<pa_context*> PulseConnection::context() {
  bool fresh = false;  // a context that failed before this call gets one new attempt
  for (;;) {
    if (!context_) {
      fresh = true;
      pa_proplist* props = pa_proplist_new();
      pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Tavu");
      pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "com.dovane.tavu");
      context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(mainloop_), "Tavu", props);
      pa_proplist_free(props);
      if (!context_) return make_error(pulse_error_text(PA_ERR_INTERNAL));
      pa_context_set_state_callback(context_, context_state_cb, this);
      if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        std::string error = context_error();
        drop_context();
        return make_error(std::move(error));
      }
    }
    const pa_context_state_t state = pa_context_get_state(context_);
    if (state == PA_CONTEXT_READY) return context_;
    if (!PA_CONTEXT_IS_GOOD(state)) {
      std::string error = context_error();
      drop_context();
      if (!fresh) continue;
      return make_error(std::move(error));
    }
    wait();  // another thread may be connecting the same context
  }
}

std::string PulseConnection::context_error() const {
  const int code = context_ ? pa_context_errno(context_) : PA_ERR_CONNECTIONTERMINATED;
  return pulse_error_text(code != PA_OK ? code : PA_ERR_CONNECTIONTERMINATED);
}

Status PulseConnection::await(pa_operation* op) {
  if (!op) return make_error(context_error());
  const pa_context* issued_on = context_;
  while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) wait();
  const bool cancelled = pa_operation_get_state(op) == PA_OPERATION_CANCELLED;
  pa_operation_unref(op);
  if (cancelled) return make_error(context_error());
  // While this thread waited another one may have dropped the failed context, which the caller
  // must not use for its next step.
  if (context_ != issued_on) return make_error(pulse_error_text(PA_ERR_CONNECTIONTERMINATED));
  return {};
}

uint64_t PulseConnection::add_reset_handler(std::function<void()> handler) {
  reset_handlers_.emplace(next_reset_key_, std::move(handler));
  return next_reset_key_++;
}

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

#pragma once
// One PulseAudio context on a threaded main loop, connected on first use and again after it fails.
// Every use happens with the main loop locked (MainloopLock); waits release the lock. No wait
// outlasts kReplyLimit: a server that stops answering fails the call, and the context is rebuilt.

#include <pulse/pulseaudio.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "support/result.h"

namespace tavu::audio::pulse {

// How long a connection attempt or one operation may wait for the server.
inline constexpr pa_usec_t kReplyLimit = 2 * PA_USEC_PER_SEC;
// The pause before a kept connection is made again after it failed.
inline constexpr pa_usec_t kReconnectPause = 1 * PA_USEC_PER_SEC;

// pa_strerror text and code: "No such entity (0x00000005)".
std::string pulse_error_text(int code);

class PulseConnection {
 public:
  // server: a PulseAudio server address; none for the client default (PULSE_SERVER, client.conf).
  // Starts the main loop; the context is connected on first use. Fails when the loop cannot start.
  static Result<std::unique_ptr<PulseConnection>> create(std::optional<std::string> server);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* mainloop() const { return mainloop_; }

  // The ready context; connects when there is none. Main loop locked.
  Result<pa_context*> context();

  // The error text of the context's last failure. Main loop locked.
  std::string context_error() const;

  // Waits for the operation to end and releases it; fails when it could not be issued (null),
  // was cancelled, took longer than kReplyLimit (the context is then rebuilt), or the connection
  // went away meanwhile (the context of the caller is then gone). The operation must be one of
  // the current context. Main loop locked.
  Status await(pa_operation* op);

  // Waits until `done` holds or `limit` has passed; false when it has passed. Main loop locked.
  bool wait_for(pa_usec_t limit, const std::function<bool()>& done);

  // Handlers called (main loop locked) before the context is dropped, so streams on it go first.
  // Main loop locked.
  uint64_t add_reset_handler(std::function<void()> handler);
  void remove_reset_handler(uint64_t key) { reset_handlers_.erase(key); }

  // Keeps the server connected from now on, without waiting: `on_ready` runs (main loop locked,
  // on the loop's thread or the caller's) for the ready context, now if there is one, and for
  // every context made after a failure, kReconnectPause after it failed; none stops that. One
  // keeper per connection. Main loop locked.
  void keep_connected(std::function<void(pa_context*)> on_ready);

  void wait() { pa_threaded_mainloop_wait(mainloop_); }
  void signal() { pa_threaded_mainloop_signal(mainloop_, 0); }

 private:
  PulseConnection(std::optional<std::string> server, pa_threaded_mainloop* mainloop);

  Status start_context();
  void on_state_change();
  void schedule_reconnect();
  static void state_cb(pa_context*, void* userdata);
  static void reconnect_cb(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata);
  void drop_context();

  std::optional<std::string> server_;
  pa_threaded_mainloop* mainloop_ = nullptr;
  pa_context* context_ = nullptr;
  std::map<uint64_t, std::function<void()>> reset_handlers_;
  uint64_t next_reset_key_ = 0;
  std::function<void(pa_context*)> ready_handler_;
  pa_time_event* reconnect_ = nullptr;
};

// The program's own connection to the client default server, shared by its device operations,
// feedback sounds and voice gate; made on first use and kept until the process ends.
Result<std::shared_ptr<PulseConnection>> program_connection();

class MainloopLock {
 public:
  explicit MainloopLock(PulseConnection& connection) : mainloop_(connection.mainloop()) {
    pa_threaded_mainloop_lock(mainloop_);
  }
  ~MainloopLock() { pa_threaded_mainloop_unlock(mainloop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* mainloop_;
};

}  // namespace tavu::audio::pulse

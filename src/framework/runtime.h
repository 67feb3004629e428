#pragma once
// The asynchronous run-time: a Boost.Asio thread pool that runs C++20 coroutine tasks.
// Every task is detached and has the top-level catch of a fatal stop: a task that stops
// fatally ends alone, with its message on standard error.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <functional>

#include "support/fatal.h"

namespace tavu::framework {

class Runtime {
 public:
  explicit Runtime(std::size_t threads = 0);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::thread_pool::executor_type executor() { return pool_.get_executor(); }

  // Starts a detached coroutine task.
  void spawn(std::function<boost::asio::awaitable<void>()> task);

  // Runs a blocking body on a thread of its own (for tasks that wait on a channel).
  void spawn_blocking(std::function<void()> body);

  // Waits for the pool to finish its work (tests only; the program never stops the pool).
  void stop_and_join();

 private:
  boost::asio::thread_pool pool_;
};

// Pauses the calling coroutine without blocking a thread.
boost::asio::awaitable<void> sleep_for(std::chrono::milliseconds duration);

}  // namespace tavu::framework

/*
 * Runs coroutine tasks on a Boost.Asio thread pool and blocking bodies on detached threads, each
 * inside run_guarded so an escaping exception is reported there.
 */
#include "framework/runtime.h"

#include <algorithm>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <thread>

#include "support/fatal.h"

namespace tavu::framework {
namespace asio = boost::asio;

namespace {
std::size_t pool_size(std::size_t requested) {
  // Zero asks for a default: the hardware thread count, but never fewer than two, which also
  // covers a count reported as 0 when unknown.
  if (requested) return requested;
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(std::size_t threads) : pool_(pool_size(threads)) {}

Runtime::~Runtime() {
  // Stopping first lets the join return without waiting for queued tasks.
  pool_.stop();
  pool_.join();
}

void Runtime::spawn(std::function<asio::awaitable<void>()> task) {
  // The completion handler rethrows a task's exception inside run_guarded. A task that ended
  // normally passes no error.
  asio::co_spawn(pool_, std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    run_guarded([&] { std::rethrow_exception(error); });
  });
}

void Runtime::spawn_blocking(std::function<void()> body) {
  std::thread([body = std::move(body)] { run_guarded(body); }).detach();
}

// wait lets the queued work finish and then joins the threads.
void Runtime::stop_and_join() { pool_.wait(); }

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace tavu::framework

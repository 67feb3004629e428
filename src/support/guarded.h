#pragma once
// Guarded<T>: a mutex that owns its value. A thread that unwinds (a fatal stop) while holding
// the lock poisons it for the rest of the run; every later taker is told so.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "support/fatal.h"

namespace tavu {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&&) noexcept = default;
    Lock& operator=(Lock&&) = delete;
    ~Lock() {
      if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_) {
        owner_->poisoned_.store(true);
      }
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class Guarded;
    Lock(Guarded* owner, std::unique_lock<std::mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_entry_(std::uncaught_exceptions()) {}

    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  enum class TryStatus { acquired, busy, poisoned };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Blocks until the lock is free; none when it is poisoned.
  std::optional<Lock> lock() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (poisoned_.load()) return std::nullopt;
    return Lock(this, std::move(lock));
  }

  // As lock(), but a poisoned lock is a fatal stop of the caller.
  Lock lock_or_fatal() {
    auto lock = this->lock();
    if (!lock) fatal("called lock() on a poisoned lock");
    return std::move(*lock);
  }

  // Never waits: none and `busy` when another thread holds it.
  std::optional<Lock> try_lock(TryStatus* status = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    TryStatus result = TryStatus::acquired;
    if (!lock.owns_lock()) {
      result = TryStatus::busy;
    } else if (poisoned_.load()) {
      result = TryStatus::poisoned;
    }
    if (status) *status = result;
    if (result != TryStatus::acquired) return std::nullopt;
    return Lock(this, std::move(lock));
  }

  bool is_poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace tavu

/*
 * Tests Guarded, a value behind a lock that becomes poisoned when a fatal stop, run under
 * run_guarded, unwinds while a lock is held. A poisoned value refuses lock and try_lock, and
 * lock_or_fatal throws FatalStop.
 */
#include "support/guarded.h"

#include <gtest/gtest.h>

#include <thread>

namespace tavu {
namespace {

TEST(Guarded, PoisonedWhenAThreadStopsFatallyWhileHoldingIt) {
  Guarded<int> value(1);
  std::thread([&] {
    run_guarded([&] {
      auto lock = value.lock();
      **lock = 2;
      fatal("stop");
    });
  }).join();
  // fatal unwound out of the lambda while the lock was alive.
  EXPECT_TRUE(value.is_poisoned());
  EXPECT_FALSE(value.lock().has_value());
  EXPECT_THROW(value.lock_or_fatal(), FatalStop);
}

TEST(Guarded, ReleasedNormallyStaysUsable) {
  Guarded<int> value(1);
  { **value.lock() = 5; }
  EXPECT_EQ(**value.lock(), 5);
  EXPECT_FALSE(value.is_poisoned());
}

TEST(Guarded, TryLockReportsBusyAndPoisoned) {
  Guarded<bool> flag(false);
  Guarded<bool>::TryStatus status;
  {
    auto held = flag.lock();
    // The attempt comes from another thread while this one holds the lock, so it must report busy.
    std::thread([&] { EXPECT_FALSE(flag.try_lock(&status).has_value()); }).join();
    EXPECT_EQ(status, Guarded<bool>::TryStatus::busy);
  }
  EXPECT_TRUE(flag.try_lock(&status).has_value());
  run_guarded([&] {
    auto lock = flag.lock();
    fatal("stop");
  });
  EXPECT_FALSE(flag.try_lock(&status).has_value());
  EXPECT_EQ(status, Guarded<bool>::TryStatus::poisoned);
}

}  // namespace
}  // namespace tavu

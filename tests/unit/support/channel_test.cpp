/*
 * Tests the channel from make_channel: copyable senders feed one receiver. recv returns nullopt
 * only once every sender is gone and the queue is drained. send fails after the receiver is gone.
 * recv_for tells a timeout apart from a closed channel.
 */
#include "support/channel.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tavu {
namespace {

TEST(Channel, ClosedOnlyWhenEverySenderIsGoneAndTheQueueIsEmpty) {
  auto [tx, rx] = make_channel<int>();
  {
    auto copy = tx;
    ASSERT_TRUE(copy.send(1));
  }
  ASSERT_TRUE(tx.send(2));
  { auto gone = std::move(tx); }
  // Values sent before the last sender went away are still delivered, in send order.
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(Channel, SendFailsOnceTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>();
  { auto gone = std::move(rx); }
  EXPECT_FALSE(tx.send(1));
}

TEST(Channel, ManyProducersDeliverEveryValueInPerSenderOrder) {
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p)
    producers.emplace_back([p, sender = tx] {
      for (int i = 0; i < 1000; ++i) sender.send({p, i});
    });
  { auto gone = std::move(tx); }
  std::vector<int> next(4, 0);
  int count = 0;
  while (auto v = rx.recv()) {
    // next[p] is the index expected next from producer p. Producers may interleave, but each one's
    // values must arrive in order.
    EXPECT_EQ(v->second, next[v->first]++);
    ++count;
  }
  for (auto& t : producers) t.join();
  EXPECT_EQ(count, 4000);
}

TEST(Channel, RecvForTellsTimeoutFromClosed) {
  auto [tx, rx] = make_channel<int>();
  bool closed = true;
  // closed starts true to show that recv_for writes false on a plain timeout.
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1), &closed), std::nullopt);
  EXPECT_FALSE(closed);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.recv_for(std::chrono::milliseconds(1), &closed), std::nullopt);
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace tavu

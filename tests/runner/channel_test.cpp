#include "runner/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

TEST(Channel, EmptyWhileASenderLivesThenDisconnectedAfterTheQueueDrains) {
  auto [tx, rx] = make_channel<int>();
  int value = 0;
  EXPECT_EQ(rx.try_recv(value), TryRecv::Empty);

  auto second = std::make_unique<Sender<int>>(tx);
  ASSERT_TRUE(tx.send(1));
  ASSERT_TRUE(second->send(2));
  { Sender<int> gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv(value), TryRecv::Value);
  EXPECT_EQ(value, 1);
  // One sender is left, so an empty queue is only empty.
  EXPECT_EQ(rx.try_recv(value), TryRecv::Value);
  EXPECT_EQ(value, 2);
  EXPECT_EQ(rx.try_recv(value), TryRecv::Empty);

  // Values sent before the last sender goes still arrive before Disconnected.
  ASSERT_TRUE(second->send(3));
  second.reset();
  EXPECT_EQ(rx.try_recv(value), TryRecv::Value);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(rx.try_recv(value), TryRecv::Disconnected);
}

TEST(Channel, SendAfterTheReceiverIsGoneFailsAndDropsTheValue) {
  auto channel = make_channel<std::shared_ptr<int>>();
  Sender<std::shared_ptr<int>> tx = std::move(channel.first);
  auto queued = std::make_shared<int>(1);
  ASSERT_TRUE(tx.send(queued));
  { auto rx = std::move(channel.second); }

  auto late = std::make_shared<int>(2);
  EXPECT_FALSE(tx.send(late));
  std::vector<std::shared_ptr<int>> batch{late};
  EXPECT_FALSE(tx.send_all(batch));
  EXPECT_TRUE(batch.empty());
  // Nothing keeps values that nobody can receive.
  EXPECT_EQ(late.use_count(), 1);
  EXPECT_EQ(queued.use_count(), 1);
}

TEST(Channel, EachSendersOrderSurvivesSendingFromManyThreadsWhileReceiving) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 20000;
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, sender = tx] {
      std::vector<std::pair<int, int>> batch;
      for (int i = 0; i < kPerThread; ++i) {
        // Single sends and batches mixed, as the job and reader threads do.
        if ((i / 10) % 2 == 0) {
          sender.send({t, i});
          continue;
        }
        batch.emplace_back(t, i);
        if (i % 10 == 9) sender.send_all(batch);
      }
    });
  }
  { auto ours = std::move(tx); }

  std::vector<int> next(kThreads, 0);
  std::pair<int, int> value;
  for (;;) {
    const TryRecv got = rx.try_recv(value);
    if (got == TryRecv::Disconnected) break;
    if (got == TryRecv::Empty) {
      std::this_thread::yield();
      continue;
    }
    ASSERT_EQ(value.second, next[value.first]) << "sender " << value.first << " out of order";
    ++next[value.first];
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
}

TEST(Channel, ThousandsSentBetweenTwoFramesAllArriveInTheNextOne) {
  constexpr int kCount = 10000;
  auto [tx, rx] = make_channel<int>();
  std::thread([sender = tx] {
    for (int i = 0; i < kCount; ++i) sender.send(i);
  }).join();

  int value = -1;
  int received = 0;
  while (rx.try_recv(value) == TryRecv::Value) {
    ASSERT_EQ(value, received);
    ++received;
  }
  EXPECT_EQ(received, kCount);
  EXPECT_EQ(rx.try_recv(value), TryRecv::Empty);
}

TEST(Channel, ValuesGivenBackReachASendersNextBatch) {
  auto [tx, rx] = make_channel<std::string>();
  std::vector<std::string> batch = {"a", "b"};
  std::vector<std::string> spares;
  ASSERT_TRUE(tx.send_all(batch, &spares));
  EXPECT_TRUE(spares.empty()) << "nothing was given back yet";

  std::string value;
  for (const char* expected : {"a", "b"}) {
    ASSERT_EQ(rx.try_recv(value), TryRecv::Value);
    EXPECT_EQ(value, expected);
    rx.give_back(std::move(value));
  }
  // Given-back values travel with the receiver's next take.
  EXPECT_EQ(rx.try_recv(value), TryRecv::Empty);
  batch = {"c"};
  ASSERT_TRUE(tx.send_all(batch, &spares));
  EXPECT_EQ(spares, (std::vector<std::string>{"a", "b"}));

  // A sender that still holds spares is not given more, and the rest wait for the next.
  ASSERT_EQ(rx.try_recv(value), TryRecv::Value);
  rx.give_back(std::move(value));
  EXPECT_EQ(rx.try_recv(value), TryRecv::Empty);
  batch = {"d"};
  ASSERT_TRUE(tx.send_all(batch, &spares));
  EXPECT_EQ(spares.size(), 2u);
  spares.clear();
  batch = {"e"};
  ASSERT_TRUE(tx.send_all(batch, &spares));
  EXPECT_EQ(spares, (std::vector<std::string>{"c"}));
  ASSERT_EQ(rx.try_recv(value), TryRecv::Value);
  EXPECT_EQ(value, "d") << "giving back never disturbs the order of what is sent";
}

// What the pool keeps is bounded whatever a burst gives back, and release_spares frees it
// all, together with the queue buffer the burst grew, without touching what is still unread.
TEST(Channel, PoolIsBoundedAndReleasedWithoutLosingUnreadValues) {
  using Rx = Receiver<std::string>;
  auto [tx, rx] = make_channel<std::string>();
  std::string value;
  // Three rounds of a burst bigger than the pool: send, take in, give everything back.
  for (int round = 0; round < 3; ++round) {
    std::vector<std::string> batch(3 * std::max(Rx::kMaxSpares, Rx::kMaxKeptCapacity), std::string(100, 'x'));
    ASSERT_TRUE(tx.send_all(batch));
    while (rx.try_recv(value) == TryRecv::Value) rx.give_back(std::move(value));
  }
  Rx::PoolSize size = rx.pool_size();
  EXPECT_LE(size.spares, 2 * Rx::kMaxSpares) << "given back, and waiting in the channel";
  EXPECT_LE(size.buffer_capacity, 2 * Rx::kMaxKeptCapacity) << "the burst's queue buffer was kept";
  std::vector<std::string> batch = {"unread 1", "unread 2"}, spares;
  ASSERT_TRUE(tx.send_all(batch, &spares));
  EXPECT_LE(spares.size(), Rx::kMaxSpares);
  EXPECT_FALSE(spares.empty());

  rx.give_back(std::string(100, 'y'));
  rx.release_spares();
  size = rx.pool_size();
  EXPECT_EQ(size.spares, 0u);
  spares.clear();
  batch = {"unread 3"};
  ASSERT_TRUE(tx.send_all(batch, &spares));
  EXPECT_TRUE(spares.empty()) << "a released pool still fed a sender";
  for (const char* expected : {"unread 1", "unread 2", "unread 3"}) {
    ASSERT_EQ(rx.try_recv(value), TryRecv::Value);
    EXPECT_EQ(value, expected);
  }
  EXPECT_EQ(rx.try_recv(value), TryRecv::Empty);
  rx.release_spares();
  EXPECT_EQ(rx.pool_size().buffer_capacity, 0u) << "buffers kept after everything was read and released";
}

}  // namespace
}  // namespace vexlo

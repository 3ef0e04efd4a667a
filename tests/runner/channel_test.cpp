#include "runner/channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/runner_event.h"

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

// The runner's own channel: lines packed into blocks, whole events between them, small
// blocks copied into the last one waiting. Taken one event at a time, or in runs of lines
// as the frame loop takes them, the same events come out in the same order.
class RunnerEventChannel : public ::testing::Test {
 protected:
  using Events = std::vector<RunnerEvent>;

  // Sends a mix of every kind of send to `tx` and returns what must come out, in order.
  static Events send_mix(const Sender<RunnerEvent>& tx) {
    Events sent;
    EventBlock block;
    const auto line = [&](OutputStream stream, std::string text) {
      block.add_line(stream, text);
      if (stream == OutputStream::Stdout)
        sent.push_back(Stdout{std::move(text)});
      else
        sent.push_back(Stderr{std::move(text)});
    };
    const auto whole = [&](RunnerEvent event) {
      EXPECT_TRUE(tx.send(event));
      sent.push_back(std::move(event));
    };
    whole(Info{"$ tool"});
    line(OutputStream::Stdout, "a");
    line(OutputStream::Stdout, "");
    line(OutputStream::Stderr, "e 1");
    line(OutputStream::Stdout, "b\tc");
    EXPECT_TRUE(tx.send_block(block));
    EXPECT_TRUE(block.empty());
    whole(Stdout{"a line sent alone"});
    // A small block: copied into the one waiting.
    line(OutputStream::Stdout, "c");
    line(OutputStream::Stdout, std::string(5000, 'L'));  // too long to copy: kept whole
    line(OutputStream::Stdout, "d");
    block.add(Stderr{"whole, inside a block"});
    sent.push_back(Stderr{"whole, inside a block"});
    line(OutputStream::Stderr, "e 2");
    EXPECT_TRUE(tx.send_block(block));
    // A read's worth: a block of its own.
    for (int i = 0; i < 100; ++i) line(OutputStream::Stdout, "line " + std::to_string(i) + std::string(70, '.'));
    EXPECT_TRUE(tx.send_block(block));
    whole(Stderr{"last"});
    whole(Exited{"tool", 3});
    return sent;
  }

  // Everything waiting, taken by try_recv into one event, as the frame loop did.
  static Events by_event(Receiver<RunnerEvent>& rx) {
    Events got;
    RunnerEvent event;
    while (rx.try_recv(event) == TryRecv::Value) got.push_back(event);
    return got;
  }

  // Everything waiting, taken in runs; each run is cut back into its lines. Also gives the
  // longest run.
  static Events by_run(Receiver<RunnerEvent>& rx, std::size_t& longest) {
    Events got;
    RunnerEvent event;
    LineRun run;
    longest = 0;
    while (rx.try_recv_run(event, run) == TryRecv::Value) {
      if (run.text.empty()) {
        got.push_back(event);
        continue;
      }
      EXPECT_EQ(run.text.back(), '\n') << "a run ends with its last line's LF";
      longest = std::max(longest, static_cast<std::size_t>(std::count(run.text.begin(), run.text.end(), '\n')));
      for (std::size_t start = 0; start < run.text.size();) {
        const std::size_t end = run.text.find('\n', start);
        std::string text(run.text.substr(start, end - start));
        if (run.stream == OutputStream::Stdout)
          got.push_back(Stdout{std::move(text)});
        else
          got.push_back(Stderr{std::move(text)});
        start = end + 1;
      }
    }
    return got;
  }
};

TEST_F(RunnerEventChannel, EventsComeOutInOrderOneByOneAndInRuns) {
  auto [tx, rx] = make_channel<RunnerEvent>();
  const Events sent = send_mix(tx);
  EXPECT_EQ(by_event(rx), sent);

  const Events again = send_mix(tx);
  std::size_t longest = 0;
  EXPECT_EQ(by_run(rx, longest), again);
  EXPECT_GE(longest, 100u) << "a block's lines of one stream did not come as one run";

  RunnerEvent event;
  LineRun run;
  EXPECT_EQ(rx.try_recv_run(event, run), TryRecv::Empty);
  { auto gone = std::move(tx); }
  EXPECT_EQ(rx.try_recv(event), TryRecv::Disconnected);
  EXPECT_EQ(rx.try_recv_run(event, run), TryRecv::Disconnected);
}

// One event passed again and again: each line is written into the string the last one left,
// longer or shorter, of the same stream or the other.
TEST_F(RunnerEventChannel, LinesWrittenIntoTheSameEventStayWhole) {
  auto [tx, rx] = make_channel<RunnerEvent>();
  EventBlock block;
  const std::vector<std::pair<OutputStream, std::string>> lines = {
      {OutputStream::Stdout, std::string(300, 'a')}, {OutputStream::Stdout, "b"},
      {OutputStream::Stderr, std::string(200, 'c')}, {OutputStream::Stdout, "dd"},
      {OutputStream::Stderr, ""},                    {OutputStream::Stdout, std::string(40, 'e')}};
  Events sent;
  for (const auto& [stream, text] : lines) {
    block.add_line(stream, text);
    sent.push_back(stream == OutputStream::Stdout ? RunnerEvent(Stdout{text}) : RunnerEvent(Stderr{text}));
  }
  ASSERT_TRUE(tx.send_block(block));
  ASSERT_TRUE(tx.send(Exited{"tool", 0}));
  block.add_line(OutputStream::Stdout, "after the exit");
  sent.push_back(Exited{"tool", 0});
  sent.push_back(Stdout{"after the exit"});
  ASSERT_TRUE(tx.send_block(block));
  EXPECT_EQ(by_event(rx), sent);
}

// Taking lines one at a time and then a run: the run holds the lines not yet taken.
TEST_F(RunnerEventChannel, ARunAfterSingleTakesHoldsTheRestOfTheLines) {
  auto [tx, rx] = make_channel<RunnerEvent>();
  EventBlock block;
  block.add_lines(OutputStream::Stderr, "one\ntwo\nthree\n");
  block.add_line(OutputStream::Stderr, "four");
  block.add_line(OutputStream::Stdout, "five");
  ASSERT_TRUE(tx.send_block(block));
  RunnerEvent event;
  LineRun run;
  ASSERT_EQ(rx.try_recv(event), TryRecv::Value);
  EXPECT_EQ(event, RunnerEvent(Stderr{"one"}));
  ASSERT_EQ(rx.try_recv_run(event, run), TryRecv::Value);
  EXPECT_EQ(run.stream, OutputStream::Stderr);
  EXPECT_EQ(run.text, "two\nthree\nfour\n");
  ASSERT_EQ(rx.try_recv_run(event, run), TryRecv::Value);
  EXPECT_EQ(run.stream, OutputStream::Stdout);
  EXPECT_EQ(run.text, "five\n");
  EXPECT_EQ(rx.try_recv_run(event, run), TryRecv::Empty);
}

TEST_F(RunnerEventChannel, SendsFailOnceTheReceiverIsGone) {
  auto channel = make_channel<RunnerEvent>();
  Sender<RunnerEvent> tx = std::move(channel.first);
  { auto rx = std::move(channel.second); }
  EventBlock block;
  block.add_line(OutputStream::Stdout, "nobody reads this");
  EXPECT_FALSE(tx.send_block(block));
  EXPECT_TRUE(block.empty());
  EXPECT_FALSE(tx.send(Info{"nor this"}));
}

// Two readers sending blocks and a third thread sending single events while the receiver
// takes runs: each sender's order survives, nothing is lost.
TEST_F(RunnerEventChannel, EachSendersOrderSurvivesConcurrentSendsAndRuns) {
  constexpr int kLines = 30000;
  auto [tx, rx] = make_channel<RunnerEvent>();
  std::vector<std::thread> threads;
  for (const OutputStream stream : {OutputStream::Stdout, OutputStream::Stderr}) {
    threads.emplace_back([stream, sender = tx] {
      EventBlock block;
      for (int i = 0; i < kLines; ++i) {
        block.add_line(stream, std::to_string(i));
        if (i % 97 == 0 || block.text_bytes() > 8192) sender.send_block(block);
      }
      sender.send_block(block);
    });
  }
  threads.emplace_back([sender = tx] {
    for (int i = 0; i < kLines / 10; ++i) sender.send(Info{std::to_string(i)});
  });
  { auto ours = std::move(tx); }

  int next_out = 0, next_err = 0, next_info = 0;
  RunnerEvent event;
  LineRun run;
  for (;;) {
    const TryRecv got = rx.try_recv_run(event, run);
    if (got == TryRecv::Disconnected) break;
    if (got == TryRecv::Empty) {
      std::this_thread::yield();
      continue;
    }
    if (run.text.empty()) {
      const auto* info = std::get_if<Info>(&event);
      ASSERT_NE(info, nullptr);
      ASSERT_EQ(info->text, std::to_string(next_info++));
      continue;
    }
    int& next = run.stream == OutputStream::Stdout ? next_out : next_err;
    for (std::size_t start = 0; start < run.text.size();) {
      const std::size_t end = run.text.find('\n', start);
      ASSERT_EQ(run.text.substr(start, end - start), std::to_string(next++));
      start = end + 1;
    }
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(next_out, kLines);
  EXPECT_EQ(next_err, kLines);
  EXPECT_EQ(next_info, kLines / 10);
}

}  // namespace
}  // namespace vexlo

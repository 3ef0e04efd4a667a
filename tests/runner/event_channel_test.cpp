#include "runner/event_channel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runner/runner_event.h"
#include "support/eventually.h"

namespace vexlo {
namespace {

// Lines packed into blocks, whole events between them, small blocks copied into the last
// one waiting. Taken one event at a time, or in runs of lines as the frame loop takes
// them, the same events come out in the same order.
class RunnerEventChannel : public ::testing::Test {
 protected:
  using Events = std::vector<RunnerEvent>;

  // Sends a mix of every kind of send to `tx` and returns what must come out, in order.
  static Events send_mix(const EventSender& tx) {
    Events sent;
    EventBlock block;
    const auto line = [&](OutputStream stream, std::string text) {
      block.add_line(stream, text);
      if (stream == OutputStream::Stdout) sent.push_back(Stdout{std::move(text)});
      else sent.push_back(Stderr{std::move(text)});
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
  static Events by_event(EventReceiver& rx) {
    Events got;
    RunnerEvent event;
    while (rx.try_recv(event) == TryRecv::Value) got.push_back(event);
    return got;
  }

  // Everything waiting, taken in runs; each run is cut back into its lines. Also gives the
  // longest run.
  static Events by_run(EventReceiver& rx, std::size_t& longest) {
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
        if (run.stream == OutputStream::Stdout) got.push_back(Stdout{std::move(text)});
        else got.push_back(Stderr{std::move(text)});
        start = end + 1;
      }
    }
    return got;
  }
};

TEST_F(RunnerEventChannel, EventsComeOutInOrderOneByOneAndInRuns) {
  auto [tx, rx] = make_event_channel();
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
  auto [tx, rx] = make_event_channel();
  EventBlock block;
  const std::vector<std::pair<OutputStream, std::string>> lines = {{OutputStream::Stdout, std::string(300, 'a')},
                                                                   {OutputStream::Stdout, "b"},
                                                                   {OutputStream::Stderr, std::string(200, 'c')},
                                                                   {OutputStream::Stdout, "dd"},
                                                                   {OutputStream::Stderr, ""},
                                                                   {OutputStream::Stdout, std::string(40, 'e')}};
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
  auto [tx, rx] = make_event_channel();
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

// Each copy of the sender counts: the channel is Disconnected only once the last one has
// gone and everything sent has been taken.
TEST_F(RunnerEventChannel, EmptyWhileASenderLivesThenDisconnectedAfterTheQueueDrains) {
  auto [tx, rx] = make_event_channel();
  RunnerEvent event;
  EXPECT_EQ(rx.try_recv(event), TryRecv::Empty);
  auto second = std::make_unique<EventSender>(tx);
  ASSERT_TRUE(tx.send(Info{"1"}));
  ASSERT_TRUE(second->send(Info{"2"}));
  { EventSender gone = std::move(tx); }
  EXPECT_EQ(by_event(rx), (Events{Info{"1"}, Info{"2"}}));
  EXPECT_EQ(rx.try_recv(event), TryRecv::Empty) << "one sender is left";

  ASSERT_TRUE(second->send(Info{"3"}));
  second.reset();
  ASSERT_EQ(rx.try_recv(event), TryRecv::Value);
  EXPECT_EQ(event, RunnerEvent(Info{"3"}));
  EXPECT_EQ(rx.try_recv(event), TryRecv::Disconnected);
}

TEST_F(RunnerEventChannel, SendsFailOnceTheReceiverIsGone) {
  auto channel = make_event_channel();
  EventSender tx = std::move(channel.first);
  { auto rx = std::move(channel.second); }
  EventBlock block;
  block.add_line(OutputStream::Stdout, "nobody reads this");
  EXPECT_FALSE(tx.send_block(block));
  EXPECT_TRUE(block.empty());
  EXPECT_FALSE(tx.send(Info{"nor this"}));

  // A receiver given another channel lets go of its own.
  auto [left_tx, rx] = make_event_channel();
  auto [taken_tx, taken_rx] = make_event_channel();
  rx = std::move(taken_rx);
  EXPECT_FALSE(left_tx.send(Info{"to the channel let go"}));
  EXPECT_TRUE(taken_tx.send(Info{"to the channel taken"}));
  EXPECT_EQ(by_event(rx), Events{Info{"to the channel taken"}});
}

// Past its bound the channel makes a reader's send_block wait until the receiver takes what
// waits; single events (Stop's line, the exit line) never wait; a receiver that goes lets
// a waiting reader go with a failed send.
TEST_F(RunnerEventChannel, AReaderWaitsPastTheBoundUntilTheReceiverTakesOrGoes) {
  constexpr std::size_t kBound = 100;
  auto [tx, rx] = make_event_channel(kBound);
  std::atomic<int> sent{0};
  std::atomic<bool> last_delivered{true};
  std::thread reader([&sent, &last_delivered, sender = tx] {
    EventBlock block;
    for (int i = 0; i < 4; ++i) {
      block.add_line(OutputStream::Stdout, std::string(63, static_cast<char>('a' + i)));
      last_delivered = sender.send_block(block);
      ++sent;
    }
  });
  const auto wait_for = [](auto condition) {
    return test::eventually(condition, std::chrono::seconds(30), [] { std::this_thread::yield(); });
  };
  // 64 bytes fit, 128 are past the bound: the third block waits.
  ASSERT_TRUE(wait_for([&] { return sent == 2 && rx.waiting_senders() == 1; }));
  EXPECT_TRUE(tx.send(Info{"never waits"}));
  EXPECT_TRUE(tx.send(Stdout{std::string(1000, 'w')}));

  RunnerEvent event;
  ASSERT_EQ(rx.try_recv(event), TryRecv::Value);  // takes all that waits: room again
  EXPECT_EQ(event, RunnerEvent(Stdout{std::string(63, 'a')}));
  // The rest goes in: 64 bytes waiting let one more block in.
  ASSERT_TRUE(wait_for([&] { return sent == 4; }));
  EXPECT_TRUE(last_delivered);
  const Events rest{Stdout{std::string(63, 'b')}, Info{"never waits"}, Stdout{std::string(1000, 'w')},
                    Stdout{std::string(63, 'c')}, Stdout{std::string(63, 'd')}};
  EXPECT_EQ(by_event(rx), rest);

  // Past the bound again, and the receiver goes.
  reader.join();
  std::thread late([&last_delivered, sender = tx] {
    EventBlock block;
    block.add_line(OutputStream::Stdout, std::string(200, 'x'));
    EXPECT_TRUE(sender.send_block(block));
    block.add_line(OutputStream::Stdout, "waits, then fails");
    last_delivered = sender.send_block(block);
  });
  ASSERT_TRUE(wait_for([&] { return rx.waiting_senders() == 1; }));
  { auto gone = std::move(rx); }
  late.join();
  EXPECT_FALSE(last_delivered);
}

// Two readers sending blocks and a third thread sending single events while the receiver
// takes runs: each sender's order survives, nothing is lost.
TEST_F(RunnerEventChannel, EachSendersOrderSurvivesConcurrentSendsAndRuns) {
  constexpr int kLines = 30000;
  auto [tx, rx] = make_event_channel();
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

// The channel of runner events, from the job and reader threads to the frame loop.
// Tools write lines by the million, so it keeps them compactly instead of one string
// each: a reader puts the lines of one read into an EventBlock (their texts back to back
// in one buffer, each ended by its LF) and sends the block under one lock; the frame loop
// takes every waiting block under one lock and reads them either a line at a time, copied
// into its own event, whose string keeps its capacity from line to line, or a run of
// lines at a time, as one text it can append to the log in one piece. Drained blocks go
// back to the readers for reuse.
//
// Senders are cheap to copy; each copy counts as a sender. The order of each sender is
// kept, and a send fails only once the receiver is gone. The channel holds a bounded
// amount of output: past it a reader's send_block waits for the frame loop to take some,
// so that a tool writing without end waits on its pipe as it would on a terminal instead
// of filling the memory. A single event's send never waits (Stop's line and the exit line
// come from threads that must not). try_recv never blocks and tells "nothing waiting" from
// "every sender is gone".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/event_block.h"
#include "runner/live_output.h"
#include "runner/runner_event.h"

namespace vexlo {

enum class TryRecv { Value, Empty, Disconnected };

class EventReceiver;

class EventSender {
 public:
  EventSender() = default;  // sends nothing: every send fails

  // Returns false, and drops the event, when the receiver is gone.
  bool send(RunnerEvent event) const;

  // Sends every event of `block`, in order, under one lock, and leaves `block` empty (with
  // buffers to fill again). Waits first while the channel holds more output than its
  // bound, until the receiver takes some or is gone. Returns false when the receiver is gone.
  bool send_block(EventBlock& block) const;

 private:
  friend std::pair<EventSender, EventReceiver> make_event_channel(std::size_t);
  struct Senders;  // shared by every copy; the last one gone tells the receiver
  explicit EventSender(std::shared_ptr<Senders> senders) : senders_(std::move(senders)) {}
  std::shared_ptr<Senders> senders_;
};

class EventReceiver {
 public:
  EventReceiver();  // receives nothing: Disconnected
  EventReceiver(EventReceiver&&) noexcept;
  // Closes the channel this receiver had: its senders' sends fail from then on.
  EventReceiver& operator=(EventReceiver&&) noexcept;
  ~EventReceiver();  // closes the channel

  // Puts the oldest waiting event into `out` and returns Value; otherwise Empty, or
  // Disconnected when nothing is waiting and no sender is left. A line is copied into the
  // string `out` holds: pass the same event every time.
  TryRecv try_recv(RunnerEvent& out);

  // Like try_recv, but the output lines waiting next come out together when they can: as
  // one run of consecutive lines of one stream (see LineRun), valid until the next call to
  // this receiver; `out` is then untouched. Returns Value with `run.text` empty when the
  // event taken is in `out` instead. Lines too long to be kept in a block's text come one
  // at a time in `out`.
  TryRecv try_recv_run(RunnerEvent& out, LineRun& run);

  // Frees the blocks kept for reuse, here and in the channel, and the queue buffers a
  // burst left large. Blocks already handed to a sender stay with it. Events not yet
  // received are untouched.
  void release_spares();

  // What the pool holds now, for tests and measurements: blocks kept for reuse (here, or
  // waiting in the channel for a sender) and the capacity, in blocks, of the queue buffers.
  struct PoolSize {
    std::size_t spares = 0;
    std::size_t buffer_capacity = 0;
  };
  PoolSize pool_size() const;
  // Senders waiting in send_block for the channel to have room, for tests.
  std::size_t waiting_senders() const;

  // Blocks kept for reuse. A reader fills one per read (8 KB) and the frame loop drains
  // them every few milliseconds. A fast tool fills hundreds between two frames; allocating
  // them anew costs little, but the new memory's page faults cost as much as reading it, so
  // while output keeps coming the pool holds up to kMaxSpares blocks (about 6 MB), and once
  // it pauses (two takes in a row find nothing, or a job's Exited has been taken and the
  // next take finds nothing) only kIdleSpares.
  static constexpr std::size_t kMaxSpares = 512;
  static constexpr std::size_t kIdleSpares = 8;
  // Blocks that long lines made larger than this are not kept.
  static constexpr std::size_t kMaxPooledBlockBytes = 32 * 1024;
  // Queue buffers larger than this (in blocks) are not kept once drained.
  static constexpr std::size_t kMaxKeptCapacity = 1024;

 private:
  friend std::pair<EventSender, EventReceiver> make_event_channel(std::size_t);
  struct Side;  // the channel and what this receiver has taken from it
  explicit EventReceiver(std::unique_ptr<Side> side);
  std::unique_ptr<Side> side_;
};

// Output bytes a channel holds before its readers wait: a few frames' worth at the rate the
// frame loop takes them in, and a small part of the memory.
constexpr std::size_t kChannelBoundBytes = 4u << 20;

// A new channel: its one sender (copy it for more) and its receiver. Past `bound` bytes of
// waiting output, send_block waits (see EventSender).
std::pair<EventSender, EventReceiver> make_event_channel(std::size_t bound = kChannelBoundBytes);

}  // namespace vexlo

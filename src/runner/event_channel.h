// The channel of runner events. Tools write lines by the million, so this channel keeps
// them compactly instead of one string each: a reader puts the lines of one read into an
// EventBlock (their texts back to back in one buffer, each ended by its LF) and sends the
// block under one lock; the frame loop takes every waiting block under one lock and reads
// them either a line at a time, copied into its own event, whose string keeps its capacity
// from line to line, or a run of lines at a time, as one text it can append to the log in
// one piece. Drained blocks go back to the readers for reuse.
//
// It is the Sender<RunnerEvent> / Receiver<RunnerEvent> of channel.h, with the same
// interface for single events (send, try_recv) and the same guarantees: the order of each
// sender is kept, sends fail once the receiver is gone, try_recv tells Empty from
// Disconnected.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/channel.h"
#include "runner/live_output.h"
#include "runner/runner_event.h"

namespace vexlo {

// Consecutive output lines of one stream as one text, each line followed by its LF: the
// form they take in the log, so that a run can go into it in one piece.
struct LineRun {
  OutputStream stream = OutputStream::Stdout;
  std::string_view text;
  std::size_t count = 0;
};

// Runner events in order: output lines as texts back to back in one buffer, each followed
// by a LF, and other events (and lines long enough to be moved rather than copied) whole.
class EventBlock {
 public:
  // A block takes in another's lines while it holds no more text than this.
  static constexpr std::size_t kTextBytes = 32 * 1024;
  // Buffers a block keeps once emptied; larger ones (left by long lines) are freed.
  static constexpr std::size_t kMaxKeptText = 4 * kTextBytes;
  static constexpr std::size_t kMaxKeptEntries = kMaxKeptText / 8;

  // Adds a line of `stream` (copied). `text` holds no LF.
  void add_line(OutputStream stream, std::string_view text) {
    if (text.size() > kMaxCopied || text_.size() > kMaxOffset) {
      add(stream == OutputStream::Stdout ? RunnerEvent(Stdout{std::string(text)})
                                         : RunnerEvent(Stderr{std::string(text)}));
      return;
    }
    entries_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(text.size()),
                        stream == OutputStream::Stdout ? Kind::Stdout : Kind::Stderr});
    text_.append(text);
    text_.push_back('\n');
  }
  // Adds the lines of `lines`, each ended by a LF (so is the whole text), in one copy.
  void add_lines(OutputStream stream, std::string_view lines) {
    if (text_.size() > kMaxOffset || lines.size() > kMaxOffset - text_.size()) {
      for (std::size_t start = 0; start < lines.size();) {
        const std::size_t end = lines.find('\n', start);
        add_line(stream, lines.substr(start, end - start));
        start = end + 1;
      }
      return;
    }
    const Kind kind = stream == OutputStream::Stdout ? Kind::Stdout : Kind::Stderr;
    const std::size_t base = text_.size();
    text_.append(lines);
    const char* const data = text_.data();
    const char* const end = data + text_.size();
    for (const char* p = data + base; p < end;) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      entries_.push_back({static_cast<std::uint32_t>(p - data), static_cast<std::uint32_t>(lf - p), kind});
      p = lf + 1;
    }
  }
  // Adds any event, kept whole.
  void add(RunnerEvent&& event) {
    entries_.push_back({0, static_cast<std::uint32_t>(whole_.size()), Kind::Whole});
    whole_.push_back(std::move(event));
  }

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  std::size_t text_bytes() const { return text_.size(); }

  // Puts event `i` into `out`. A line is copied into the string `out` already holds when it
  // holds one, so a caller that keeps passing the same event allocates only for longer lines.
  // Each event can be taken once.
  void take(std::size_t i, RunnerEvent& out) {
    const Entry& entry = entries_[i];
    if (entry.kind == Kind::Whole) {
      out = std::move(whole_[entry.value]);
      return;
    }
    const std::string_view text(text_.data() + entry.offset, entry.value);
    if (entry.kind == Kind::Stdout)
      assign<Stdout>(out, text);
    else
      assign<Stderr>(out, text);
  }

  // The lines from `i` on that can be taken as one run: output lines of the same stream,
  // up to the next event of another kind. Empty (count 0) when event `i` is not a line
  // kept in the text.
  LineRun run_at(std::size_t i) const {
    const Kind kind = entries_[i].kind;
    if (kind == Kind::Whole) return {};
    std::size_t end = i + 1;
    while (end < entries_.size() && entries_[end].kind == kind) ++end;
    const Entry& last = entries_[end - 1];
    const std::size_t from = entries_[i].offset, to = std::size_t{last.offset} + last.value + 1;
    return {kind == Kind::Stdout ? OutputStream::Stdout : OutputStream::Stderr,
            std::string_view(text_.data() + from, to - from), end - i};
  }

  // Moves every event of `other` to the end of this block and empties `other`.
  void append(EventBlock& other) {
    const auto text_base = static_cast<std::uint32_t>(text_.size());
    const auto whole_base = static_cast<std::uint32_t>(whole_.size());
    text_.append(other.text_);
    for (Entry entry : other.entries_) {
      if (entry.kind == Kind::Whole)
        entry.value += whole_base;
      else
        entry.offset += text_base;
      entries_.push_back(entry);
    }
    for (RunnerEvent& event : other.whole_) whole_.push_back(std::move(event));
    other.clear();
  }

  // Empties the block; its buffers are kept for the next lines unless a burst of long
  // lines made them large.
  void clear() {
    whole_.clear();
    if (text_.capacity() > kMaxKeptText)
      std::string().swap(text_);
    else
      text_.clear();
    if (entries_.capacity() > kMaxKeptEntries)
      std::vector<Entry>().swap(entries_);
    else
      entries_.clear();
  }

  // Memory the block holds for lines, whole events aside.
  std::size_t capacity_bytes() const { return text_.capacity() + entries_.capacity() * sizeof(Entry); }

  void reserve(std::size_t text_bytes, std::size_t events) {
    text_.reserve(text_bytes);
    entries_.reserve(events);
  }

 private:
  // Longer lines are kept whole: one allocation is cheaper than copying them twice.
  static constexpr std::size_t kMaxCopied = 4096;
  // Offsets are 32-bit; a block never gets near this, but a line is kept whole if it would.
  static constexpr std::size_t kMaxOffset = std::numeric_limits<std::uint32_t>::max() - kMaxCopied;

  enum class Kind : std::uint8_t { Stdout, Stderr, Whole };
  struct Entry {
    std::uint32_t offset;  // of the text, for a line
    std::uint32_t value;   // the line's length, or the index in whole_
    Kind kind;
  };

  template <class E>
  static void assign(RunnerEvent& out, std::string_view text) {
    if (E* line = std::get_if<E>(&out)) {
      line->text.assign(text);
      return;
    }
    // A line of the other stream gives its buffer.
    std::string buffer;
    if (std::string* other = output_text(out)) buffer = std::move(*other);
    buffer.assign(text);
    out.emplace<E>(E{std::move(buffer)});
  }

  std::string text_;
  std::vector<Entry> entries_;
  std::vector<RunnerEvent> whole_;
};

namespace detail {
template <>
struct ChannelState<RunnerEvent> {
  std::mutex mutex;
  // Blocks in order; more events go into the last one while it has room.
  std::vector<EventBlock> queue;
  // Blocks the receiver has emptied, for senders to fill again.
  std::vector<EventBlock> spares;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

template <>
class Sender<RunnerEvent> {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) { attach(); }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { detach(); }

  // Returns false, and drops the event, when the receiver is gone.
  bool send(RunnerEvent event) const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    open_block().add(std::move(event));
    return true;
  }

  // Sends every event of `block`, in order, under one lock, and leaves `block` empty (with
  // buffers to fill again). Returns false when the receiver is gone.
  bool send_block(EventBlock& block) const {
    bool delivered = false;
    if (state_) {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_alive && block.empty()) {
        delivered = true;
      } else if (state_->receiver_alive) {
        auto& queue = state_->queue;
        // A few lines are copied into the last block waiting rather than queued as a block
        // of their own: a tool that writes a line at a time would leave a block per line.
        if (!queue.empty() && block.text_bytes() <= kSmallText &&
            queue.back().text_bytes() + block.text_bytes() <= EventBlock::kTextBytes) {
          queue.back().append(block);
        } else {
          queue.push_back(std::move(block));
          block = EventBlock();
          if (!state_->spares.empty()) {
            block = std::move(state_->spares.back());
            state_->spares.pop_back();
          }
        }
        delivered = true;
      }
    }
    block.clear();
    return delivered;
  }

 private:
  static constexpr std::size_t kSmallText = EventBlock::kTextBytes / 8;

  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<RunnerEvent>> state) : state_(std::move(state)) {
    attach();
  }
  // The block that takes the next event; called with the lock held.
  EventBlock& open_block() const {
    auto& queue = state_->queue;
    if (queue.empty() || queue.back().text_bytes() > EventBlock::kTextBytes) {
      if (state_->spares.empty()) {
        queue.emplace_back();
      } else {
        queue.push_back(std::move(state_->spares.back()));
        state_->spares.pop_back();
      }
    }
    return queue.back();
  }
  void attach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  void detach() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    --state_->senders;
  }
  std::shared_ptr<detail::ChannelState<RunnerEvent>> state_;
};

template <>
class Receiver<RunnerEvent> {
 public:
  Receiver() = default;
  Receiver(Receiver&& other) noexcept
      : state_(std::move(other.state_)),
        local_(std::move(other.local_)),
        block_(std::exchange(other.block_, 0)),
        next_(std::exchange(other.next_, 0)),
        returned_(std::move(other.returned_)),
        found_nothing_(other.found_nothing_) {}
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    local_ = std::move(other.local_);
    block_ = std::exchange(other.block_, 0);
    next_ = std::exchange(other.next_, 0);
    returned_ = std::move(other.returned_);
    found_nothing_ = other.found_nothing_;
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Like try_recv, but the output lines waiting next come out together when they can: as
  // one run of consecutive lines of one stream (see LineRun), valid until the next call to
  // this receiver; `out` is then untouched. Returns Value with `run.count` 0 when the event
  // taken is in `out` instead. Lines too long to be kept in a block's text come one at a
  // time in `out`.
  TryRecv try_recv_run(RunnerEvent& out, LineRun& run) {
    if (const TryRecv got = advance(); got != TryRecv::Value) return got;
    EventBlock& block = local_[block_];
    run = block.run_at(next_);
    if (run.count == 0)
      block.take(next_++, out);
    else
      next_ += run.count;
    return TryRecv::Value;
  }

  // Puts the oldest waiting event into `out` and returns Value; otherwise Empty, or
  // Disconnected when nothing is waiting and no sender is left. A line is copied into the
  // string `out` holds (see EventBlock::take): pass the same event every time.
  TryRecv try_recv(RunnerEvent& out) {
    const TryRecv got = advance();
    if (got == TryRecv::Value) local_[block_].take(next_++, out);
    return got;
  }

  // Frees the blocks kept for reuse, here and in the channel, and the queue buffers a
  // burst left large. Blocks already handed to a sender stay with it. Events not yet
  // received are untouched.
  void release_spares() {
    std::vector<EventBlock> spares, queue;
    if (state_) {
      std::lock_guard lock(state_->mutex);
      spares.swap(state_->spares);
      if (state_->queue.empty()) queue.swap(state_->queue);
    }
    std::vector<EventBlock>().swap(returned_);
    if (block_ == local_.size()) {
      std::vector<EventBlock>().swap(local_);
      block_ = next_ = 0;
    }
  }  // the blocks and buffers taken out are freed here, outside the lock

  // What the pool holds now, for tests and measurements: blocks kept for reuse (here, or
  // waiting in the channel for a sender) and the capacity, in blocks, of the queue buffers.
  struct PoolSize {
    std::size_t spares = 0;
    std::size_t buffer_capacity = 0;
  };
  PoolSize pool_size() const {
    PoolSize size{returned_.size(), local_.capacity()};
    if (state_) {
      std::lock_guard lock(state_->mutex);
      size.spares += state_->spares.size();
      size.buffer_capacity += state_->queue.capacity();
    }
    return size;
  }

  // Blocks kept for reuse. A reader fills one per read (8 KB) and the frame loop drains
  // them every few milliseconds. A fast tool fills hundreds between two frames; allocating
  // them anew costs little, but the new memory's page faults cost as much as reading it, so
  // while output keeps coming the pool holds up to kMaxSpares blocks (about 6 MB), and once
  // it pauses (two takes in a row find nothing) only kIdleSpares.
  static constexpr std::size_t kMaxSpares = 512;
  static constexpr std::size_t kIdleSpares = 8;
  // Blocks that long lines made larger than this are not kept.
  static constexpr std::size_t kMaxPooledBlockBytes = 32 * 1024;
  // Queue buffers larger than this (in blocks) are not kept once drained.
  static constexpr std::size_t kMaxKeptCapacity = 1024;

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<RunnerEvent>> state) : state_(std::move(state)) {}

  // Moves to the next event not yet taken, taking in what waits when every taken block is
  // done. Value when there is one (at local_[block_], entry next_).
  TryRecv advance() {
    for (;;) {
      if (block_ < local_.size()) {
        if (next_ < local_[block_].size()) return TryRecv::Value;
        ++block_;
        next_ = 0;
        continue;
      }
      if (!state_) return TryRecv::Disconnected;
      const bool senders_gone = refill();
      if (local_.empty()) return senders_gone ? TryRecv::Disconnected : TryRecv::Empty;
    }
  }

  // Takes everything waiting, handing back the blocks drained. Returns whether every
  // sender is gone.
  bool refill() {
    for (EventBlock& block : local_) {
      if (returned_.size() == kMaxSpares) break;
      block.clear();
      if (block.capacity_bytes() <= kMaxPooledBlockBytes) returned_.push_back(std::move(block));
    }
    local_.clear();
    block_ = next_ = 0;
    if (local_.capacity() > kMaxKeptCapacity) std::vector<EventBlock>().swap(local_);
    bool senders_gone = false;
    std::vector<EventBlock> unkept;
    {
      std::lock_guard lock(state_->mutex);
      local_.swap(state_->queue);
      senders_gone = state_->senders == 0;
      auto& spares = state_->spares;
      // A frame ends with a take that finds nothing; output has paused when the next
      // frame's first take finds nothing either.
      const bool paused = local_.empty() && found_nothing_;
      found_nothing_ = local_.empty();
      const std::size_t keep = paused ? kIdleSpares : kMaxSpares;
      while (!returned_.empty() && spares.size() < keep) {
        spares.push_back(std::move(returned_.back()));
        returned_.pop_back();
      }
      if (spares.size() > keep) {
        unkept.swap(spares);
        for (std::size_t i = 0; i < keep; ++i) spares.push_back(std::move(unkept[unkept.size() - 1 - i]));
      }
    }
    returned_.clear();  // what did not fit is freed here, outside the lock
    return senders_gone;
  }

  void close() {
    if (!state_) return;
    std::vector<EventBlock> queue, spares;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      queue.swap(state_->queue);
      spares.swap(state_->spares);
    }
  }

  std::shared_ptr<detail::ChannelState<RunnerEvent>> state_;
  std::vector<EventBlock> local_;  // taken from the queue; read up to block_ and next_
  std::size_t block_ = 0;
  std::size_t next_ = 0;
  std::vector<EventBlock> returned_;  // drained, on their way back to the senders
  bool found_nothing_ = false;        // the last take found nothing waiting
};

}  // namespace vexlo

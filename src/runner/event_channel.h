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
  std::string_view text;  // empty when the event taken is not a run
};

// Runner events in order: output lines as texts back to back in one buffer, each followed
// by a LF, and other events (and lines long enough to be moved rather than copied) whole.
// Consecutive lines of one stream make one piece of the text, found line by line only when
// they are taken one at a time.
class EventBlock {
 public:
  // A block takes in another's lines while it holds no more text than this.
  static constexpr std::size_t kTextBytes = 32 * 1024;
  // Buffers a block keeps once emptied; larger ones (left by long lines) are freed.
  static constexpr std::size_t kMaxKeptText = 4 * kTextBytes;
  static constexpr std::size_t kMaxKeptPieces = 1024;

  // Where a reader of the block has got to.
  struct Cursor {
    std::size_t piece = 0;
    std::size_t at = 0;  // bytes of a text piece already taken
  };

  // Adds a line of `stream` (copied). `text` holds no LF.
  void add_line(OutputStream stream, std::string_view text) {
    if (text.size() > kMaxCopied || text_.size() > kMaxOffset) {
      add(stream == OutputStream::Stdout ? RunnerEvent(Stdout{std::string(text)})
                                         : RunnerEvent(Stderr{std::string(text)}));
      return;
    }
    extend(stream, text.size() + 1);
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
    extend(stream, lines.size());
    text_.append(lines);
  }
  // Adds any event, kept whole.
  void add(RunnerEvent&& event) {
    pieces_.push_back({0, static_cast<std::uint32_t>(whole_.size()), Kind::Whole});
    whole_.push_back(std::move(event));
  }

  bool empty() const { return pieces_.empty(); }
  std::size_t text_bytes() const { return text_.size(); }

  // Puts the event at `cursor` into `out` and moves past it; false at the block's end. A
  // line is copied into the string `out` already holds when it holds one, so a caller that
  // keeps passing the same event allocates only for longer lines.
  bool take(Cursor& cursor, RunnerEvent& out) {
    if (cursor.piece == pieces_.size()) return false;
    const Piece& piece = pieces_[cursor.piece];
    if (piece.kind == Kind::Whole) {
      out = std::move(whole_[piece.value]);
      ++cursor.piece;
      return true;
    }
    const char* const start = text_.data() + piece.offset + cursor.at;
    const char* const lf = static_cast<const char*>(std::memchr(start, '\n', piece.value - cursor.at));
    const std::string_view line(start, static_cast<std::size_t>(lf - start));
    if (piece.kind == Kind::Stdout)
      assign<Stdout>(out, line);
    else
      assign<Stderr>(out, line);
    cursor.at += line.size() + 1;
    if (cursor.at == piece.value) {
      ++cursor.piece;
      cursor.at = 0;
    }
    return true;
  }

  // The same, but the lines from `cursor` up to the next event of another kind come out
  // together as `run` (and `out` is untouched); for any other event `run.text` is empty.
  bool take_run(Cursor& cursor, RunnerEvent& out, LineRun& run) {
    if (cursor.piece == pieces_.size()) return false;
    const Piece& piece = pieces_[cursor.piece];
    if (piece.kind == Kind::Whole) {
      run.text = {};
      return take(cursor, out);
    }
    run.stream = piece.kind == Kind::Stdout ? OutputStream::Stdout : OutputStream::Stderr;
    run.text = std::string_view(text_.data() + piece.offset + cursor.at, piece.value - cursor.at);
    ++cursor.piece;
    cursor.at = 0;
    return true;
  }

  // Moves every event of `other` to the end of this block and empties `other`.
  void append(EventBlock& other) {
    const auto text_base = static_cast<std::uint32_t>(text_.size());
    const auto whole_base = static_cast<std::uint32_t>(whole_.size());
    text_.append(other.text_);
    for (Piece piece : other.pieces_) {
      if (piece.kind == Kind::Whole) {
        piece.value += whole_base;
        pieces_.push_back(piece);
      } else if (!pieces_.empty() && pieces_.back().kind == piece.kind &&
                 pieces_.back().offset + pieces_.back().value == text_base + piece.offset) {
        pieces_.back().value += piece.value;  // the lines before are of the same stream
      } else {
        piece.offset += text_base;
        pieces_.push_back(piece);
      }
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
    if (pieces_.capacity() > kMaxKeptPieces)
      std::vector<Piece>().swap(pieces_);
    else
      pieces_.clear();
  }

  // Memory the block holds for lines, whole events aside.
  std::size_t capacity_bytes() const { return text_.capacity() + pieces_.capacity() * sizeof(Piece); }

  void reserve(std::size_t text_bytes) { text_.reserve(text_bytes); }

 private:
  // Longer lines are kept whole: one allocation is cheaper than copying them twice.
  static constexpr std::size_t kMaxCopied = 4096;
  // Offsets are 32-bit; a block never gets near this, but a line is kept whole if it would.
  static constexpr std::size_t kMaxOffset = std::numeric_limits<std::uint32_t>::max() - kMaxCopied;

  enum class Kind : std::uint8_t { Stdout, Stderr, Whole };
  struct Piece {
    std::uint32_t offset;  // of the text, for lines
    std::uint32_t value;   // the bytes of the lines, LFs included, or the index in whole_
    Kind kind;
  };

  // Makes room for `bytes` more of `stream`'s lines at the end of the text.
  void extend(OutputStream stream, std::size_t bytes) {
    const Kind kind = stream == OutputStream::Stdout ? Kind::Stdout : Kind::Stderr;
    if (!pieces_.empty() && pieces_.back().kind == kind)
      pieces_.back().value += static_cast<std::uint32_t>(bytes);  // the last piece ends the text
    else
      pieces_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(bytes), kind});
  }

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
  std::vector<Piece> pieces_;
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
        cursor_(std::exchange(other.cursor_, {})),
        returned_(std::move(other.returned_)),
        found_nothing_(other.found_nothing_),
        job_ended_(other.job_ended_) {}
  Receiver& operator=(Receiver&& other) noexcept {
    close();
    state_ = std::move(other.state_);
    local_ = std::move(other.local_);
    block_ = std::exchange(other.block_, 0);
    cursor_ = std::exchange(other.cursor_, {});
    returned_ = std::move(other.returned_);
    found_nothing_ = other.found_nothing_;
    job_ended_ = other.job_ended_;
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Like try_recv, but the output lines waiting next come out together when they can: as
  // one run of consecutive lines of one stream (see LineRun), valid until the next call to
  // this receiver; `out` is then untouched. Returns Value with `run.text` empty when the
  // event taken is in `out` instead. Lines too long to be kept in a block's text come one
  // at a time in `out`.
  TryRecv try_recv_run(RunnerEvent& out, LineRun& run) {
    for (;;) {
      if (block_ < local_.size()) {
        if (local_[block_].take_run(cursor_, out, run)) {
          if (run.text.empty()) note(out);
          return TryRecv::Value;
        }
        ++block_;
        cursor_ = {};
        continue;
      }
      if (const TryRecv got = refill(); got != TryRecv::Value) return got;
    }
  }

  // Puts the oldest waiting event into `out` and returns Value; otherwise Empty, or
  // Disconnected when nothing is waiting and no sender is left. A line is copied into the
  // string `out` holds: pass the same event every time.
  TryRecv try_recv(RunnerEvent& out) {
    for (;;) {
      if (block_ < local_.size()) {
        if (local_[block_].take(cursor_, out)) {
          note(out);
          return TryRecv::Value;
        }
        ++block_;
        cursor_ = {};
        continue;
      }
      if (const TryRecv got = refill(); got != TryRecv::Value) return got;
    }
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
      block_ = 0;
      cursor_ = {};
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
  // it pauses (two takes in a row find nothing, or a job's Exited has been taken and the
  // next take finds nothing) only kIdleSpares.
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

  // A job's end means its readers are gone: the pool it needed can go once drained.
  void note(const RunnerEvent& taken) {
    if (std::holds_alternative<Exited>(taken)) job_ended_ = true;
  }

  // Takes everything waiting, handing back the blocks drained. Value when something
  // came, else Empty, or Disconnected when every sender is gone.
  TryRecv refill() {
    if (!state_) return TryRecv::Disconnected;
    for (EventBlock& block : local_) {
      if (returned_.size() == kMaxSpares) break;
      block.clear();
      if (block.capacity_bytes() <= kMaxPooledBlockBytes) returned_.push_back(std::move(block));
    }
    local_.clear();
    block_ = 0;
    cursor_ = {};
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
      const bool paused = local_.empty() && (found_nothing_ || job_ended_);
      found_nothing_ = local_.empty();
      if (paused) job_ended_ = false;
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
    if (!local_.empty()) return TryRecv::Value;
    return senders_gone ? TryRecv::Disconnected : TryRecv::Empty;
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
  std::vector<EventBlock> local_;  // taken from the queue; read up to block_ and cursor_
  std::size_t block_ = 0;
  EventBlock::Cursor cursor_;
  std::vector<EventBlock> returned_;  // drained, on their way back to the senders
  bool found_nothing_ = false;        // the last take found nothing waiting
  bool job_ended_ = false;            // an Exited was taken since the pool was last cut
};

}  // namespace vexlo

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
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runner/live_output.h"
#include "runner/runner_event.h"

namespace vexlo {

enum class TryRecv { Value, Empty, Disconnected };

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
  void add_lines(OutputStream stream, std::string_view lines);
  // Adds any event, kept whole.
  void add(RunnerEvent&& event);

  bool empty() const { return pieces_.empty(); }
  std::size_t text_bytes() const { return text_.size(); }
  // The bytes of output the block holds, the lines kept whole included.
  std::size_t output_bytes() const { return text_.size() + whole_bytes_; }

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
  void append(EventBlock& other);

  // Empties the block; its buffers are kept for the next lines unless a burst of long
  // lines made them large.
  void clear();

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
  std::size_t whole_bytes_ = 0;
};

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

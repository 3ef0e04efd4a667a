// The blocks the event channel carries (runner/event_channel.h): runner events in order,
// output lines as texts back to back in one buffer, so that a read of many lines is one
// block under one lock rather than a string and a lock per line.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    if (piece.kind == Kind::Stdout) assign<Stdout>(out, line);
    else assign<Stderr>(out, line);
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
    else pieces_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(bytes), kind});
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

}  // namespace vexlo

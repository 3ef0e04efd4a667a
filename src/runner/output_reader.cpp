#include "runner/output_reader.h"

#include <cstring>
#include <string>
#include <string_view>

#include "platform/legacy_text.h"
#include "platform/utf8.h"

namespace vexlo {

namespace {

constexpr std::size_t kBufferSize = 8192;
// A pipe that fails this many reads in a row is given up on as if it had ended, so that
// the job can still report its exit.
constexpr int kMaxFailedReads = 64;

class LineSink {
 public:
  LineSink(EventSender tx, OutputStream stream) : tx_(std::move(tx)), stream_(stream) { prepare(); }

  // One complete line, without its LF, copied into the block.
  void add(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (is_valid_utf8(line)) block_.add_line(stream_, line);
    else add_decoded(line);
  }

  // One complete line, without its LF or a CR, known not to be UTF-8.
  void add_decoded(std::string_view line) { block_.add_line(stream_, legacy_text_to_utf8(line)); }

  // A line gathered across reads, without its LF; `line` is left empty. The last line of a
  // stream had no LF, so a CR at its end is its own and stays.
  void add(std::string& line, bool ended_by_lf) {
    if (ended_by_lf && !line.empty() && line.back() == '\r') line.pop_back();
    if (!is_valid_utf8(line)) line = legacy_text_to_utf8(line);
    // A long line moves into its event instead of being copied.
    if (line.size() > kMoveFrom)
      block_.add(stream_ == OutputStream::Stdout ? RunnerEvent(Stdout{std::move(line)})
                                                 : RunnerEvent(Stderr{std::move(line)}));
    else block_.add_line(stream_, line);
    line.clear();
  }

  // Complete lines read together, each ended by its LF, that hold no CR and are valid
  // UTF-8: copied in one piece.
  void add_checked_lines(std::string_view lines) { block_.add_lines(stream_, lines); }

  // Lines found in one read go into the channel together: one lock instead of one per line,
  // still one event per line.
  void flush() {
    if (block_.empty()) return;
    tx_.send_block(block_);
    prepare();
  }

 private:
  static constexpr std::size_t kMoveFrom = 1024;
  // Room for a read's worth of lines, so that a new block does not grow line by line.
  void prepare() { block_.reserve(kBufferSize + kMoveFrom); }

  EventSender tx_;
  OutputStream stream_;
  EventBlock block_;
};

// Where the last LF of [begin, end) is, or nullptr.
const char* last_line_feed(const char* begin, const char* end) {
  for (const char* p = end; p != begin;)
    if (*--p == '\n') return p;
  return nullptr;
}

}  // namespace

// What the live row shows of an open line: the text after its last carriage return that
// has text behind it (where a progress redraw starts), at most kLiveBytes of it, cut at a
// character boundary, and without a character whose last bytes have not come yet. Text
// that is not UTF-8 is read as complete lines are.
class LiveLine {
 public:
  LiveLine(LiveOutput* live, OutputStream stream) : live_(live), stream_(stream) {}

  void update(const std::string& pending) {
    if (!live_) return;
    // Only the bytes new since the last read are searched: a long line costs one pass.
    for (std::size_t i = searched_; i < pending.size(); ++i) {
      if (pending[i] == '\r') after_cr_ = i + 1;
      else if (i == after_cr_) start_ = i;
    }
    searched_ = pending.size();
    std::string_view shown = std::string_view(pending).substr(start_);
    if (shown.size() > kLiveBytes) {
      // No more than a UTF-8 character's trailing bytes: in another encoding these bytes
      // can be letters of their own.
      std::size_t cut = kLiveBytes;
      while (cut > kLiveBytes - 3 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
      shown = shown.substr(0, cut);
    }
    // A read can end inside a character; shown as it stands, the row would flash a
    // replacement mark, or on Windows the whole row read in the ANSI code page.
    shown.remove_suffix(utf8_incomplete_tail(shown));
    if (shown == last_) return;
    last_.assign(shown);
    if (is_valid_utf8(last_)) live_->publish(stream_, last_);
    else live_->publish(stream_, legacy_text_to_utf8(last_));
  }

  // The open line ended (or was given up): nothing is being written.
  void done() {
    searched_ = start_ = 0;
    after_cr_ = kNone;
    if (!live_ || last_.empty()) return;
    last_.clear();
    live_->publish(stream_, {});
  }

 private:
  static constexpr std::size_t kLiveBytes = 1024;
  static constexpr std::size_t kNone = ~std::size_t{0};
  LiveOutput* live_;
  OutputStream stream_;
  std::size_t searched_ = 0, start_ = 0, after_cr_ = kNone;
  std::string last_;
};

void stream_lines(PipeReader pipe, EventSender tx, OutputStream stream, LiveOutput* live) {
  LineSink sink(std::move(tx), stream);
  LiveLine live_line(live, stream);
  char buffer[kBufferSize];
  // The start of a line whose end has not been read yet.
  std::string pending;
  int failed_reads = 0;
  for (;;) {
    const ReadResult result = pipe.read(buffer, sizeof buffer);
    if (result.error != 0) {
      pending.clear();
      live_line.done();
      if (++failed_reads == kMaxFailedReads) break;
      continue;
    }
    failed_reads = 0;
    if (result.bytes == 0) break;

    const char* begin = buffer;
    const char* const end = buffer + result.bytes;
    if (const char* last_lf = last_line_feed(begin, end)) {
      // A line begun in an earlier read ends at the first LF.
      if (!pending.empty()) {
        const char* line_end = static_cast<const char*>(std::memchr(begin, '\n', result.bytes));
        pending.append(begin, line_end);
        sink.add(pending, true);
        begin = line_end + 1;
        live_line.done();
      }
      // The lines that start and end in this read, most often plain ASCII without a CR, are
      // checked in one pass and copied in one piece: valid UTF-8 cut at line feeds stays
      // valid. A line that is not UTF-8 is taken alone and decoded, and the check goes on
      // after it; with a CR in the read, each line is taken alone.
      const std::string_view lines(begin, static_cast<std::size_t>(last_lf + 1 - begin));
      if (!lines.empty() && std::memchr(lines.data(), '\r', lines.size()) == nullptr) {
        if (is_ascii(lines)) {
          sink.add_checked_lines(lines);
        } else {
          for (std::string_view rest = lines; !rest.empty();) {
            const std::size_t valid = utf8_valid_prefix_length(rest);
            if (valid == rest.size()) {
              sink.add_checked_lines(rest);
              break;
            }
            // An LF is never part of a sequence, so the bad one lies in the line it starts in.
            const std::size_t lf_before = rest.rfind('\n', valid);
            const std::size_t start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
            const std::size_t stop = rest.find('\n', valid);
            if (start > 0) sink.add_checked_lines(rest.substr(0, start));
            sink.add_decoded(rest.substr(start, stop - start));
            rest.remove_prefix(stop + 1);
          }
        }
        begin = last_lf + 1;
        live_line.done();
      }
      while (begin <= last_lf) {
        const char* line_end =
            static_cast<const char*>(std::memchr(begin, '\n', static_cast<std::size_t>(end - begin)));
        sink.add(std::string_view(begin, static_cast<std::size_t>(line_end - begin)));
        begin = line_end + 1;
        live_line.done();
      }
    }
    pending.append(begin, end);
    // The live row changes before the lines go out: for a moment it may show nothing, but
    // never a line twice.
    if (!pending.empty()) live_line.update(pending);
    sink.flush();
  }
  live_line.done();
  if (!pending.empty()) sink.add(pending, false);
  sink.flush();
  pipe.close();
}

}  // namespace vexlo

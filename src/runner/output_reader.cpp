#include "runner/output_reader.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8.h"

namespace vexlo {

namespace {

constexpr std::size_t kBufferSize = 8192;
// A pipe that fails this many reads in a row is given up on as if it had ended, so that
// the job can still report its exit.
constexpr int kMaxFailedReads = 64;

class LineSink {
 public:
  LineSink(Sender<RunnerEvent> tx, OutputStream stream) : tx_(std::move(tx)), stream_(stream) {
    batch_.reserve(kBufferSize / 16);
  }

  // One complete line, without its LF; the text is copied once, into the event.
  void add(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!is_valid_utf8(line)) return;
    push(copy_of(line));
  }

  // The same for a line gathered across reads; its storage moves into the event. The last
  // line of a stream had no LF, so a CR at its end is its own and stays.
  void add(std::string&& line, bool ended_by_lf) {
    if (ended_by_lf && !line.empty() && line.back() == '\r') line.pop_back();
    if (!is_valid_utf8(line)) return;
    push(std::move(line));
  }

  // Lines found in one read go into the channel together: one lock instead of one per line,
  // still one event per line.
  void flush() {
    if (!batch_.empty()) tx_.send_all(batch_, &spares_);
  }

 private:
  // A line's own string, in a buffer the frame loop gave back when there is one: that
  // spares an allocation here and a free on the other thread, which together cost more
  // than reading the line.
  std::string copy_of(std::string_view line) {
    while (!spares_.empty()) {
      RunnerEvent spare = std::move(spares_.back());
      spares_.pop_back();
      if (std::string* text = output_text(spare)) {
        text->assign(line);
        return std::move(*text);
      }
    }
    return std::string(line);
  }

  void push(std::string&& text) {
    if (stream_ == OutputStream::Stdout)
      batch_.emplace_back(Stdout{std::move(text)});
    else
      batch_.emplace_back(Stderr{std::move(text)});
  }

  Sender<RunnerEvent> tx_;
  OutputStream stream_;
  std::vector<RunnerEvent> batch_;
  std::vector<RunnerEvent> spares_;
};

}  // namespace

// What the live row shows of an open line: the text after its last carriage return that
// has text behind it (where a progress redraw starts), at most kLiveBytes of it, cut at a
// character boundary.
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
      std::size_t cut = kLiveBytes;
      while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
      shown = shown.substr(0, cut);
    }
    if (shown == last_) return;
    last_.assign(shown);
    if (is_valid_utf8(last_)) live_->publish(stream_, last_);
    else live_->publish(stream_, utf8_lossy(last_));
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

void stream_lines(PipeReader pipe, Sender<RunnerEvent> tx, OutputStream stream, LiveOutput* live) {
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
    while (const void* found = std::memchr(begin, '\n', static_cast<std::size_t>(end - begin))) {
      const char* line_end = static_cast<const char*>(found);
      if (pending.empty()) {
        sink.add(std::string_view(begin, static_cast<std::size_t>(line_end - begin)));
      } else {
        pending.append(begin, line_end);
        sink.add(std::move(pending), true);
        pending = std::string();
      }
      begin = line_end + 1;
      live_line.done();
    }
    pending.append(begin, end);
    // The live row changes before the lines go out: for a moment it may show nothing, but
    // never a line twice.
    if (!pending.empty()) live_line.update(pending);
    sink.flush();
  }
  live_line.done();
  if (!pending.empty()) sink.add(std::move(pending), false);
  sink.flush();
  pipe.close();
}

}  // namespace vexlo

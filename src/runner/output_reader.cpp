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

void stream_lines(PipeReader pipe, Sender<RunnerEvent> tx, OutputStream stream) {
  LineSink sink(std::move(tx), stream);
  char buffer[kBufferSize];
  // The start of a line whose end has not been read yet.
  std::string pending;
  int failed_reads = 0;
  for (;;) {
    const ReadResult result = pipe.read(buffer, sizeof buffer);
    if (result.error != 0) {
      pending.clear();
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
    }
    pending.append(begin, end);
    sink.flush();
  }
  if (!pending.empty()) sink.add(std::move(pending), false);
  sink.flush();
  pipe.close();
}

}  // namespace vexlo

// libFuzzer target for the output reader's line splitting: the same bytes, read whole and
// read in chunks of random sizes, give the same events, and those are exactly the lines a
// plain model of the rules gives (LF or CRLF ends a line, a lone CR does not, a line that is
// not UTF-8 arrives decoded as a whole, a last line without LF still arrives). So no byte is lost,
// added or moved between lines, wherever the reads happen to end.
//
// The reader reads a real descriptor: one end of a SOCK_SEQPACKET socket pair, where every
// read returns exactly one written message, so the chunk sizes chosen here are the sizes the
// reader gets.
//
// Input: the first two bytes seed the chunk sizes; the rest is the stream.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/legacy_text.h"
#include "platform/utf8.h"
#include "runner/output_reader.h"

namespace {

using vexlo::RunnerEvent;

// The reader's buffer: a message longer than one read would be cut, not split.
constexpr std::size_t kMaxChunk = 8192;

std::vector<std::string> model_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t lf = bytes.find('\n', start);
    std::string_view line = bytes.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(vexlo::is_valid_utf8(line) ? std::string(line) : vexlo::legacy_text_to_utf8(line));
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// Feeds `bytes` in messages of the given sizes through stream_lines and returns the texts of
// the events it sent (all must be Stdout).
std::vector<std::string> read_through_reader(std::string_view bytes, const std::vector<std::size_t>& chunks) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) {
    std::perror("socketpair");
    std::abort();
  }
  std::thread writer([&bytes, &chunks, fd = fds[1]] {
    std::size_t at = 0;
    for (const std::size_t size : chunks) {
      if (::send(fd, bytes.data() + at, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
        std::perror("send");
        std::abort();
      }
      at += size;
    }
    ::shutdown(fd, SHUT_WR);
  });
  auto [tx, rx] = vexlo::make_event_channel();
  vexlo::stream_lines(vexlo::PipeReader(fds[0]), std::move(tx), vexlo::OutputStream::Stdout);
  writer.join();
  ::close(fds[1]);

  std::vector<std::string> lines;
  RunnerEvent event;
  while (rx.try_recv(event) == vexlo::TryRecv::Value) {
    const auto* out = std::get_if<vexlo::Stdout>(&event);
    if (!out) {
      std::fprintf(stderr, "an event that is not a Stdout line\n");
      std::abort();
    }
    lines.push_back(out->text);
  }
  return lines;
}

std::vector<std::size_t> whole_chunks(std::size_t size) {
  std::vector<std::size_t> chunks;
  for (std::size_t at = 0; at < size; at += kMaxChunk) chunks.push_back(std::min(kMaxChunk, size - at));
  return chunks;
}

std::vector<std::size_t> random_chunks(std::size_t size, std::uint16_t seed) {
  std::minstd_rand random(seed + 1u);
  std::vector<std::size_t> chunks;
  for (std::size_t at = 0; at < size;) {
    // Mostly tiny reads, where line ends and CR/LF pairs straddle boundaries; now and then
    // a full buffer.
    const unsigned pick = random() % 16;
    std::size_t chunk = pick < 10 ? 1 + random() % 4 : pick < 15 ? 1 + random() % 300 : kMaxChunk;
    chunk = std::min(chunk, size - at);
    chunks.push_back(chunk);
    at += chunk;
  }
  return chunks;
}

void compare(const char* what, const std::vector<std::string>& got, const std::vector<std::string>& want) {
  if (got == want) return;
  std::fprintf(stderr, "%s: %zu lines, the model has %zu\n", what, got.size(), want.size());
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    if (i < got.size() && i < want.size() && got[i] == want[i]) continue;
    std::fprintf(stderr, "first difference at line %zu: got %zu bytes, want %zu bytes\n", i,
                 i < got.size() ? got[i].size() : 0, i < want.size() ? want[i].size() : 0);
    break;
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto seed = static_cast<std::uint16_t>(data[0] | data[1] << 8);
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::vector<std::string> want = model_lines(bytes);
  compare("read whole", read_through_reader(bytes, whole_chunks(bytes.size())), want);
  compare("read in chunks", read_through_reader(bytes, random_chunks(bytes.size(), seed)), want);
  return 0;
}

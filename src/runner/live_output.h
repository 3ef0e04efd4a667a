// The line a tool is still writing (bytes read, no line feed yet), for the log's live row.
// The output readers write it and the frame loop reads it; the events of the channel stay
// the only record of the output.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace vexlo {

enum class OutputStream { Stdout, Stderr };

class LiveOutput {
 public:
  // Sets what `stream` is writing now; an empty text says its line is done.
  void publish(OutputStream stream, std::string_view text) {
    std::lock_guard lock(mutex_);
    (stream == OutputStream::Stdout ? out_ : err_).assign(text);
  }

  // Standard output's open line, else standard error's; empty when neither has one.
  std::string text() const {
    std::lock_guard lock(mutex_);
    return out_.empty() ? err_ : out_;
  }

 private:
  mutable std::mutex mutex_;
  std::string out_;
  std::string err_;
};

}  // namespace vexlo

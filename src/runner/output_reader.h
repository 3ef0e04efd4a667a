// Turns one of a child's output pipes into log lines.
#pragma once

#include "platform/process.h"
#include "runner/channel.h"
#include "runner/runner_event.h"

namespace vexlo {

enum class OutputStream { Stdout, Stderr };

// Reads `pipe` until it ends and sends each line as a Stdout or Stderr event. A line ends
// at LF or CRLF (a lone CR does not end it); a line that is not valid UTF-8, or that a read
// failure cut short, is dropped whole; a last line without LF is still sent. Closes the
// pipe before returning. Send failures are ignored.
void stream_lines(PipeReader pipe, Sender<RunnerEvent> tx, OutputStream stream);

}  // namespace vexlo
